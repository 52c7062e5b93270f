#!/usr/bin/env bash
# Checks the Debian package DEB made by scripts/package.sh: its contents and
# control fields, lintian, then the package installed for real (dpkg -i, as
# root; it is purged again at the end): the PCI.DAT its postinst makes from
# pci.ids and the trigger that remakes it, the installed program (options,
# one-line errors, page 4's names against lspci, --json against the
# repository's schema), the manual page as man renders it, the bash
# completion, and docs/fleet.md's plays and commands run as the page shows
# them.
set -euo pipefail
deb=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "check_package: $*" >&2; exit 1; }
work=$(mktemp -d)
installed=0
facts_dir_made=
cleanup() {
  if [ "$installed" = 1 ]; then
    rm -f /etc/ansible/facts.d/orvscan.fact
    [ -z "$facts_dir_made" ] || rmdir /etc/ansible/facts.d /etc/ansible 2>/dev/null || true
    dpkg --purge orvscan >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Contents and control fields.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/bin/orvscan ./usr/share/man/man1/orvscan.1.gz ./usr/share/bash-completion/completions/orvscan \
         ./usr/share/doc/orvscan/copyright ./usr/share/doc/orvscan/changelog.Debian.gz \
         ./usr/share/doc/orvscan/docs/fleet.md ./usr/share/doc/orvscan/docs/json.schema.json \
         ./usr/share/doc/orvscan/examples/ansible/orvscan.fact ./usr/share/orvscan/pciids2dat.py; do
  grep -qxF "$f" <<< "$contents" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libncursesw6* ]] || fail "Depends lacks the ncurses library: $depends"
[[ $(dpkg-deb -f "$deb" Recommends) == *pci.ids* ]] || fail "pci.ids is not recommended"
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
grep -qx 'interest-noawait /usr/share/misc/pci.ids' "$work/control/triggers" || fail "no trigger on pci.ids"

echo "-- lintian"
# --pedantic as well: it names a program built without Debian's hardening.
status=0
lintian --fail-on error --pedantic "$deb" > "$work/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$status" = 0 ] || fail "lintian found errors"
! grep -q 'hardening-' "$work/lintian" || fail "lintian: the program lacks hardening flags"

echo "-- installed with dpkg"
[ "$(id -u)" = 0 ] || fail "installing the package needs root"
if dpkg-query -W -f='${Status}' orvscan 2>/dev/null | grep -q 'installed'; then
  fail "orvscan is installed already; this check installs and purges it itself"
fi
installed=1
dpkg -i "$deb" > "$work/dpkg" 2>&1 || { cat "$work/dpkg"; fail "dpkg -i failed"; }
[ -s /var/lib/orvscan/PCI.DAT ] || fail "the installation made no /var/lib/orvscan/PCI.DAT"
# A change of pci.ids fires the trigger, which makes it again.
rm /var/lib/orvscan/PCI.DAT
dpkg-trigger --no-await /usr/share/misc/pci.ids
dpkg --triggers-only orvscan > "$work/dpkg" 2>&1 || { cat "$work/dpkg"; fail "the trigger failed"; }
[ -s /var/lib/orvscan/PCI.DAT ] || fail "the pci.ids trigger made no PCI.DAT"

echo "-- the installed program"
run_dir=$work/empty  # no database of its own: the system's folder serves
mkdir "$run_dir"
cd "$run_dir"
[ "$(orvscan --version)" = "orvscan 1.1 DE" ] || fail "--version"
[ "$(orvscan -V)" = "orvscan 1.1 DE" ] || fail "-V"
orvscan -h | grep -q -- '--machine DIR' || fail "-h shows no help"
for args in --bogus -x '--show 9' '--mach /tmp'; do
  status=0
  # shellcheck disable=SC2086
  orvscan $args > "$work/out" 2> "$work/err" || status=$?
  [ "$status" = 2 ] || fail "orvscan $args: status $status, not 2"
  [ ! -s "$work/out" ] || fail "orvscan $args wrote to standard output"
  [ "$(wc -l < "$work/err")" = 1 ] || fail "orvscan $args: not one line: $(cat "$work/err")"
  grep -q "^orvscan: .*Try 'orvscan --help'" "$work/err" || fail "orvscan $args: $(cat "$work/err")"
done

# Page 4 names every function lspci names, from the PCI.DAT of pci.ids.
orvscan --show 4 > "$work/show4" || fail "--show 4 failed"
lspci -vmm -n -D > "$work/lspci-ids"
lspci -vmm -D > "$work/lspci-names"
python3 - "$work/show4" "$work/lspci-ids" "$work/lspci-names" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
def records(path):
    return [dict(line.split(":\t", 1) for line in block.splitlines() if ":\t" in line)
            for block in open(path, encoding="utf-8", errors="replace").read().split("\n\n") if block.strip()]
# The page: "BB:DD.F  VVVV:DDDD", then "  Gerät       : NAME" and "  Hersteller  : NAME".
shown = {}
for m in re.finditer(r"^([0-9A-F]{2}:[0-9A-F]{2}\.[0-7])  ([0-9A-F]{4}):([0-9A-F]{4})\n  Ger\u00e4t *: ([^\n]*)\n  Hersteller *: ([^\n]*)",
                     page, re.M):
    shown[m.group(1).lower()] = (m.group(4), m.group(5))
def as_cp850(name):
    return name.encode("cp850", "replace").decode("cp850")
named = 0
for ids, names in zip(records(sys.argv[2]), records(sys.argv[3])):
    slot = ids["Slot"]
    if not slot.startswith("0000:"):
        continue
    slot = slot[5:]
    if slot not in shown:
        sys.exit("check_package: page 4 lacks %s" % slot)
    device, vendor = shown[slot]
    # lspci says "Device 1234" for a device pci.ids does not know.
    if names["Device"] != "Device " + ids["Device"]:
        if device != as_cp850(names["Device"]):
            sys.exit("check_package: %s: page 4 says %r, lspci %r" % (slot, device, names["Device"]))
        named += 1
    if names["Vendor"] != "Vendor " + ids["Vendor"] and vendor != as_cp850(names["Vendor"]):
        sys.exit("check_package: %s: page 4 says vendor %r, lspci %r" % (slot, vendor, names["Vendor"]))
if named == 0:
    sys.exit("check_package: lspci names no device here, so page 4 was not checked")
print("page 4 names the %d devices lspci names" % named)
PY

# --json: format 2, valid against the repository's schema, with lspci's
# slots and ids.
orvscan --json > "$work/json"
python3 - "$work/json" "$here/docs/json.schema.json" "$work/lspci-ids" <<'PY'
import json, sys, jsonschema
doc = json.load(open(sys.argv[1]))
jsonschema.validate(doc, json.load(open(sys.argv[2])))
assert doc["format"] == 2 and doc["run"]["source"] == "host", doc["run"]
lspci = {}
for block in open(sys.argv[3]).read().split("\n\n"):
    fields = dict(line.split(":\t", 1) for line in block.splitlines() if ":\t" in line)
    if fields.get("Slot", "").startswith("0000:"):
        lspci[fields["Slot"][5:]] = (fields["Vendor"], fields["Device"])
mine = {d["slot"]: (d["vendor_id"], d["device_id"]) for d in doc["pci"]["devices"]}
assert mine == lspci, (mine, lspci)
print("--json: format 2, valid, %d functions with lspci's slots and ids" % len(mine))
PY

echo "-- man"
page=/usr/share/man/man1/orvscan.1.gz
MANWIDTH=100 man --warnings -l "$page" > "$work/man" 2> "$work/man.err" || fail "man -l failed"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l warned"; }
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' KEYS ENVIRONMENT FILES 'REPORT PATHS' EXAMPLES \
               'SEE ALSO'; do
  grep -qx "$heading" "$work/man" || fail "the manual page has no section $heading"
done
# The package's long text opens with what the program is.
sed -n '/^DESCRIPTION$/{n;p;q}' "$work/man" | tr -s ' ' | grep -q 'Orvendal Hardware Probe' || fail "DESCRIPTION opens with: $(sed -n '/^DESCRIPTION$/{n;p;q}' "$work/man")"
for option in $(orvscan --help | grep -oE -- '(^|[ ,])--?[a-zA-Z][a-z-]*' | tr -d ' ,' | sort -u); do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$work/man" || fail "the manual page lacks $option"
done
for word in /var/lib/orvscan LANG TERM 'lspci(8)' 'dmidecode(8)'; do
  grep -qF -- "$word" "$work/man" || fail "the manual page lacks $word"
done

echo "-- bash completion"
completion=/usr/share/bash-completion/completions/orvscan
completions=$(bash -c 'source "$1"; COMP_WORDS=(orvscan --enc); COMP_CWORD=1; _orvscan; echo "${COMPREPLY[*]}"
                       COMP_WORDS=(orvscan --show ""); COMP_CWORD=2; _orvscan; echo "${COMPREPLY[*]}"' \
              _ "$completion")
[ "$completions" = $'--encoding\n1 2 3 4 5 6 7 8' ] || fail "completion gave: $completions"
# A file name with a line feed is one candidate; --machine offers folders.
mkdir "$work/names" "$work/names/dir"
touch "$work/names/a"$'\n'"b" "$work/names/ab"
(cd "$work/names" && bash -c 'source "$1"; COMP_WORDS=(orvscan --report a); COMP_CWORD=2; _orvscan
                               printf "<%s>" "${COMPREPLY[@]}"; echo
                               COMP_WORDS=(orvscan --machine ""); COMP_CWORD=2; _orvscan
                               printf "<%s>" "${COMPREPLY[@]}"' _ "$completion") > "$work/names.out"
[ "$(cat "$work/names.out")" = $'<a\nb><ab>\n<dir>' ] || fail "file name completion gave: $(cat "$work/names.out")"

echo "-- ansible local facts"
fact=/usr/share/doc/orvscan/examples/ansible/orvscan.fact
# Without a program that runs, the fact is still a JSON document that says
# why, and the status is 0.
ORVSCAN=$work/none "$fact" > "$work/nofact" || fail "the fact script failed without a program"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert "No such file" in d["error"] and d["status"] == 127, d' \
  "$work/nofact" || fail "the fact script without a program gave: $(cat "$work/nofact")"
# Output that is no JSON, and a program that never ends: still a JSON error.
printf '#!/bin/sh\necho "not json"\n' > "$work/notjson"
printf '#!/bin/sh\necho "line one\n\033[31mline two" >&2\nsleep 30\n' > "$work/slow"
chmod +x "$work/notjson" "$work/slow"
ORVSCAN=$work/notjson "$fact" > "$work/fact1"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert "no JSON" in d["error"] and d["status"] == 0, d' \
  "$work/fact1" || fail "the fact script passed on: $(cat "$work/fact1")"
start=$SECONDS
ORVSCAN=$work/slow ORVSCAN_TIMEOUT=1 "$fact" > "$work/fact2"
[ $((SECONDS - start)) -lt 10 ] || fail "the fact script waited $((SECONDS - start)) s for a 1 s limit"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert "within 1 s" in d["error"] and d["status"] is None, d' \
  "$work/fact2" || fail "the fact script after its time limit gave: $(cat "$work/fact2")"

# docs/fleet.md as installed: its plays and commands, run as they stand
# against this machine.
[ -d /etc/ansible/facts.d ] || facts_dir_made=1
play_dir=$work/fleet
mkdir "$play_dir"
python3 - /usr/share/doc/orvscan/docs/fleet.md "$play_dir" <<'PY'
import re, sys
page = open(sys.argv[1]).read()
blocks = re.findall(r"<!-- fleet: (\S+) -->\n```[a-z]*\n(.*?)```", page, re.S)
names = [name for name, _ in blocks]
assert names == ["orvscan-fact.yml", "orvscan-show.yml", "commands", "orvscan-fact-remove.yml"], names
for name, text in blocks:
    open("%s/%s" % (sys.argv[2], name), "w").write(text)
PY
# The removal play's command is inline in the page, run as written below.
# shellcheck disable=SC2016
grep -qF '`ansible-playbook orvscan-fact-remove.yml`' /usr/share/doc/orvscan/docs/fleet.md \
  || fail "fleet.md no longer says how to run the removal play"
cat > "$play_dir/inventory" <<'EOF'
localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3 ansible_become_method=su
EOF
export ANSIBLE_INVENTORY=$play_dir/inventory ANSIBLE_LOCALHOST_WARNING=False ANSIBLE_NOCOLOR=1
n=0
while IFS= read -r command; do
  [ -n "$command" ] || continue
  n=$((n + 1))
  echo "\$ $command"
  (cd "$play_dir" && bash -c "$command") > "$work/fleet$n" 2>&1 || { cat "$work/fleet$n"; fail "fleet.md: $command failed"; }
done < "$play_dir/commands"
[ -x /etc/ansible/facts.d/orvscan.fact ] || fail "the play placed no /etc/ansible/facts.d/orvscan.fact"
orvscan --json > "$work/json"
python3 - "$work/fleet2" "$work/fleet3" "$work/json" <<'PY'
import json, sys
want = json.load(open(sys.argv[3]))["pci"]["devices"]
# Ansible's default output: "localhost | SUCCESS => {...}" for the ad-hoc
# command, "ok: [localhost] => {...}" for the debug task of the play.
def result_after(path, marker):
    text = open(path).read()
    return json.JSONDecoder().raw_decode(text, text.index("{", text.index(marker)))[0]
setup = result_after(sys.argv[1], "localhost | SUCCESS => ")
facts = setup["ansible_facts"]["ansible_local"]["orvscan"]
if facts.get("pci", {}).get("devices") != want:
    sys.exit("check_package: ansible_local.orvscan.pci.devices differs from orvscan --json: %r" % facts.get("error"))
shown = result_after(sys.argv[2], "TASK [PCI functions as ORVSCAN saw them]")["ansible_local.orvscan.pci.devices"]
if shown != want:
    sys.exit("check_package: orvscan-show.yml printed %r" % (shown,))
print("ansible_local.orvscan.pci.devices: %d functions, as orvscan --json" % len(want))
PY
(cd "$play_dir" && ansible-playbook orvscan-fact-remove.yml) > "$work/fleet-remove" 2>&1 \
  || { cat "$work/fleet-remove"; fail "the removal play failed"; }
[ ! -e /etc/ansible/facts.d/orvscan.fact ] || fail "the removal play left the fact"

echo "-- purged"
cd /
dpkg --purge orvscan > "$work/dpkg" 2>&1 || { cat "$work/dpkg"; fail "dpkg --purge failed"; }
installed=0
[ -z "$facts_dir_made" ] || rmdir /etc/ansible/facts.d /etc/ansible 2>/dev/null || true
[ ! -e /var/lib/orvscan ] || fail "the purge left /var/lib/orvscan"
echo "-- package checks passed"
