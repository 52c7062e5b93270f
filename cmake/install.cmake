# Installation: the program, its manual page and bash completion, the
# documentation, the PCI.DAT converter and the Ansible fact script, in the
# usual places under CMAKE_INSTALL_PREFIX. scripts/package.sh stages this
# install into a Debian package.
include(GNUInstallDirs)

install(TARGETS orvscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page is made from the program's own --help (plus the sections
# in packaging/orvscan.h2m), so the two cannot disagree about the options.
# Instrumented builds are for testing and are not installed, so they skip it.
find_program(HELP2MAN help2man)
if(ORVSCAN_SANITIZE OR ORVSCAN_FUZZ OR CMAKE_CROSSCOMPILING)
  # no manual page
elseif(HELP2MAN)
  set(ORVSCAN_MAN ${CMAKE_BINARY_DIR}/orvscan.1)
  add_custom_command(OUTPUT ${ORVSCAN_MAN}
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/man.sh $<TARGET_FILE:orvscan>
            ${CMAKE_SOURCE_DIR}/packaging/orvscan.h2m ${ORVSCAN_MAN}
    DEPENDS orvscan ${CMAKE_SOURCE_DIR}/packaging/man.sh ${CMAKE_SOURCE_DIR}/packaging/orvscan.h2m
    COMMENT "Generating the manual page orvscan.1")
  add_custom_target(orvscan_man ALL DEPENDS ${ORVSCAN_MAN})
  install(FILES ${ORVSCAN_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: the manual page orvscan.1 is not built or installed")
endif()

install(FILES packaging/bash-completion/orvscan
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.schema.json")
install(PROGRAMS packaging/ansible/orvscan.fact DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/ansible)
# PCI.DAT is made on the user's machine from pci.ids, not shipped.
install(FILES tools/pciids2dat.py DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/orvscan)
