#!/usr/bin/env bash
# Checks the Debian package DEB made by scripts/package.sh: its contents and
# control fields, lintian, the installed program run from a throwaway root,
# the manual page as man renders it, the bash completion, and the Ansible
# local-facts script run by ansible itself.
set -euo pipefail
deb=$1
fail() { echo "check_package: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Contents and control fields.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/bin/orvscan ./usr/share/man/man1/orvscan.1.gz ./usr/share/bash-completion/completions/orvscan \
         ./usr/share/doc/orvscan/copyright ./usr/share/doc/orvscan/changelog.Debian.gz \
         ./usr/share/doc/orvscan/docs/fleet.md ./usr/share/doc/orvscan/examples/ansible/orvscan.fact; do
  grep -qxF "$f" <<< "$contents" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libncursesw6* ]] || fail "Depends lacks the ncurses library: $depends"
[[ $(dpkg-deb -f "$deb" Recommends) == *pci.ids* ]] || fail "pci.ids is not recommended"

echo "-- lintian"
lintian --fail-on error "$deb"

# The installed program, run from a throwaway root.
root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin/orvscan
[ "$("$bin" --version)" = "orvscan 1.1 DE" ] || fail "--version of the installed program"
"$bin" --show 8 > "$work/show8" || fail "--show 8 of the installed program failed"
grep -qx 'DIAGNOSE' "$work/show8" || fail "--show 8 printed no diagnostics page"
(cd / && "$bin" --json) > "$work/json"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/json" || fail "--json is no JSON document"

echo "-- man"
page=$root/usr/share/man/man1/orvscan.1.gz
MANWIDTH=100 man --warnings -l "$page" > "$work/man" 2> "$work/man.err" || fail "man -l failed"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l warned"; }
for heading in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' KEYS ENVIRONMENT FILES 'REPORT PATHS' EXAMPLES 'SEE ALSO'; do
  grep -qx "$heading" "$work/man" || fail "the manual page has no section $heading"
done
# Every option of --help is in the page (it is made from --help).
for option in $("$bin" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" "$work/man" || fail "the manual page lacks $option"
done

echo "-- bash completion"
completions=$(bash -c 'source "$1"; COMP_WORDS=(orvscan --enc); COMP_CWORD=1; _orvscan; echo "${COMPREPLY[*]}"
                       COMP_WORDS=(orvscan --show ""); COMP_CWORD=2; _orvscan; echo "${COMPREPLY[*]}"' \
              _ "$root/usr/share/bash-completion/completions/orvscan")
[ "$completions" = $'--encoding\n1 2 3 4 5 6 7 8' ] || fail "completion gave: $completions"

echo "-- ansible local facts"
# Without a program that runs, the fact is still a JSON document and status 0.
fact=$root/usr/share/doc/orvscan/examples/ansible/orvscan.fact
ORVSCAN=$work/none "$fact" > "$work/nofact" || fail "the fact script failed without a program"
python3 -c 'import json, sys; assert "error" in json.load(open(sys.argv[1]))' "$work/nofact" \
  || fail "the fact script without a program gave: $(cat "$work/nofact")"
facts=$work/facts.d
mkdir "$facts"
cp -p "$fact" "$facts/"
(cd "$work" && PATH=$root/usr/bin:$PATH ANSIBLE_LOCALHOST_WARNING=False ANSIBLE_INVENTORY_UNPARSED_WARNING=False \
  ansible localhost -m setup -a "filter=ansible_local fact_path=$facts") > "$work/ansible" \
  || { cat "$work/ansible"; fail "ansible setup failed"; }
python3 - "$work/ansible" "$work/json" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
facts = json.loads(text[text.index("{"):])["ansible_facts"]["ansible_local"]["orvscan"]
want = json.load(open(sys.argv[2]))["pci"]["devices"]
if facts.get("pci", {}).get("devices") != want:
    sys.exit("check_package: ansible_local.orvscan.pci.devices differs from orvscan --json: %r" % facts.get("error", facts.get("pci")))
print("ansible_local.orvscan.pci.devices: %d functions, as orvscan --json" % len(want))
PY
echo "-- package checks passed"
