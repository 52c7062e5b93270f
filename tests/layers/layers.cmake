# Includes across layers, checked by compiling a file that includes one
# header with exactly the include directories a layer's own files get.
# "refused" must fail because the header is not found; "sees" must compile.
# The "sees" rows show that a refusal comes from the layering, not from the check.
set(LAYER_CHECKS
  # layer               header                          outcome
  orvscan_pci           snapshot/snapshot.h             refused  # a section reaching up
  orvscan_pci           app/program.h                   refused
  orvscan_legacy        sections/pci/pci.h              refused  # a section it does not depend on
  orvscan_legacy        hwdb/db.h                       refused
  orvscan_isa_pnp       sections/pci/pci.h              sees
  orvscan_memory        sections/bios_smbios/smbios.h   sees
  orvscan_ui            hwdb/db.h                       refused
  orvscan_ui            sections/pci/pci.h              refused
  orvscan_hwdb          ui/page.h                       refused
  orvscan_platform      ui/screen.h                     refused
  orvscan_snapshot      report/report.h                 refused
  orvscan_report        app/program.h                   refused  # report and app are no cycle
  orvscan_report        snapshot/snapshot.h             sees
  orvscan_app           report/report.h                 sees
  orvscan_app           cli/command_line.h              refused
  orvscan_app           emu/machine.h                   refused  # the program sees the seam only
  orvscan_emu           platform/realmode.h             sees
  orvscan_emu           platform/physmem.h              refused  # the program's side of the seam
  orvscan_emu           ui/page.h                       refused
  orvscan_emu           sections/pci/pci.h              refused
  orvscan_host          sources/profile/profile.h       refused
  orvscan_profile       sources/host/host.h             refused
  orvscan_frontend      sources/profile/profile.h       refused
  orvscan_frontend      app/program.h                   refused
  orvscan_cli           app/program.h                   sees
)

set(dir ${CMAKE_BINARY_DIR}/layer_checks)
file(MAKE_DIRECTORY ${dir})
list(LENGTH LAYER_CHECKS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET LAYER_CHECKS ${i} layer)
  list(GET LAYER_CHECKS ${j} header)
  list(GET LAYER_CHECKS ${k} outcome)
  # A refusal only counts for a header that exists.
  file(GLOB_RECURSE found ${CMAKE_SOURCE_DIR}/src/${header} ${CMAKE_SOURCE_DIR}/${header})
  if(NOT found)
    message(FATAL_ERROR "layer check: ${header} does not exist")
  endif()
  string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
  file(WRITE ${dir}/${name}.cpp "#include \"${header}\"\n")
  set(test "layers: ${layer} ${outcome} ${header}")
  add_test(NAME "${test}"
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
                   "-I$<JOIN:$<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>,;-I>" ${dir}/${name}.cpp
           COMMAND_EXPAND_LISTS)
  if(outcome STREQUAL "refused")
    string(REPLACE "." "[.]" pattern "${header}")
    set_tests_properties("${test}" PROPERTIES PASS_REGULAR_EXPRESSION "${pattern}'?:? (No such file or directory|file not found)")
  elseif(NOT outcome STREQUAL "sees")
    message(FATAL_ERROR "layer check: outcome ${outcome} is neither refused nor sees")
  endif()
endforeach()

# The program's sources against the DOS runtime's headers (the compiler of the
# DOS build, clang, is installed with the tests), and the check's own refusal
# of a call the runtime lacks.
find_program(ORVSCAN_DOS_CLANGXX clang++)
if(ORVSCAN_DOS_CLANGXX)
  add_test(NAME "layers: src/ compiles against the DOS runtime's headers"
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layers/dos_headers.sh ${ORVSCAN_DOS_CLANGXX} ${CMAKE_SOURCE_DIR})
  add_test(NAME "layers: a C library call the DOS runtime lacks is refused"
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layers/dos_headers.sh ${ORVSCAN_DOS_CLANGXX} ${CMAKE_SOURCE_DIR}
                   ${CMAKE_SOURCE_DIR}/tests/layers/dos_lacks.cxx)
  set_tests_properties("layers: a C library call the DOS runtime lacks is refused"
                       PROPERTIES PASS_REGULAR_EXPRESSION "no member named 'sscanf' in namespace 'std'")
  set(seam_root ${CMAKE_BINARY_DIR}/include/orvscan_seam)
  add_test(NAME "layers: dos/ sees only the seam and the runtime"
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layers/dos_headers.sh ${ORVSCAN_DOS_CLANGXX} ${CMAKE_SOURCE_DIR}
                   --seam ${seam_root})
  add_test(NAME "layers: dos/ refused hwdb/db.h"
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layers/dos_headers.sh ${ORVSCAN_DOS_CLANGXX} ${CMAKE_SOURCE_DIR}
                   --seam ${seam_root} ${CMAKE_SOURCE_DIR}/tests/layers/dos_reaches_up.cxx)
  set_tests_properties("layers: dos/ refused hwdb/db.h" PROPERTIES PASS_REGULAR_EXPRESSION "hwdb/db[.]h' file not found")
else()
  add_test(NAME "layers: src/ compiles against the DOS runtime's headers"
           COMMAND ${CMAKE_COMMAND} -E echo "clang++ is missing (bash scripts/install-deps.sh --dos)")
  set_tests_properties("layers: src/ compiles against the DOS runtime's headers" PROPERTIES SKIP_REGULAR_EXPRESSION "missing")
endif()
