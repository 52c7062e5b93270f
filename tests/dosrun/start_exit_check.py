#!/usr/bin/env python3
"""How ORVSCAN.EXE starts and ends, under the DOS harness: the refusal on a
processor older than the 386 and on a DOS older than 3.0 (message and
errorlevel), Ctrl-C at each kind of key prompt (the screen, cursor and
colour put back as at a normal end, errorlevel 5), a critical error while
the report is written (the program's own failure text, the old file kept),
and keys from a redirected file that run out (the program ends as with Esc).
The harness fails every run that ends with an interrupt vector changed.
Prints each case that went wrong."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TEST_MACHINE = os.path.join(HERE, "machine")

NO_386 = b"ORVSCAN braucht einen 80386 oder neueren Prozessor.\r\n"
OLD_DOS = b"ORVSCAN braucht DOS 3.0 oder neuer.\r\n"
GOODBYE = b"\r\nOrvendal Hardware Probe wird beendet.\r\n"
BROKEN = b"ORVSCAN abgebrochen.\r\n"
# Over an old report: not saved, and the old file named as unchanged.
WRITE_ERROR = (b"\r\nSchreibfehler: Bericht nicht gespeichert.\r\n"
               b"Die vorhandene Datei ist unver\x84ndert:\r\nREPORT.TXT\r\n")


class Runner:
    def __init__(self, args):
        self.harness = os.path.abspath(args.harness)
        self.exe = os.path.abspath(args.exe)
        self.profile = os.path.join(os.path.abspath(args.profiles), "qemu-i440fx")
        self.failures = []
        self.cases = 0

    def run(self, d, options, machine=None, files=None):
        """The harness in the folder d; returns status, stdout, stderr, the
        end block of the screens file."""
        for name, data in (files or {}).items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        cmd = [self.harness, "--machine", machine or self.profile, "--exe", self.exe,
               "--screens", "screens.txt", "--timeout", "30", *options]
        p = subprocess.run(cmd, cwd=d, stdin=subprocess.DEVNULL, capture_output=True)
        screens = open(os.path.join(d, "screens.txt"), "rb").read()
        end = screens[screens.rfind(b"== end\n"):]
        return p.returncode, p.stdout, p.stderr, end, screens

    def case(self, label, options, want_status, want_out=None, want_err=b"", machine=None, files=None,
             check=None):
        """want_out: the whole standard output, or (a tuple) its beginning;
        want_err: the whole standard error, or (a tuple) a part of it."""
        self.cases += 1
        d = tempfile.mkdtemp(prefix="orvscan-start-")
        try:
            status, out, err, end, screens = self.run(d, options, machine, files)
            problems = []
            if status != want_status:
                problems.append("status %d, wanted %d" % (status, want_status))
            if isinstance(want_out, tuple):
                if not out.startswith(want_out[0]):
                    problems.append("standard output %r..., wanted %r..." % (out[:60], want_out[0]))
            elif want_out is not None and out != want_out:
                problems.append("standard output %r, wanted %r" % (out, want_out))
            if isinstance(want_err, tuple):
                if want_err[0] not in err:
                    problems.append("standard error %r, wanted it to hold %r" % (err, want_err[0]))
            elif err != want_err:
                problems.append("standard error %r, wanted %r" % (err, want_err))
            if check:
                problems += check(d, end, screens)
            if problems:
                self.failures.append(label + ": " + "; ".join(problems))
            return end
        finally:
            shutil.rmtree(d, ignore_errors=True)


def machine_with_dos(base, version, into):
    """A copy of the test machine that reports another DOS version."""
    text = open(os.path.join(base, "machine.toml")).read()
    text = re.sub(r"(?m)^version = \[\d+, \d+\]$", "version = [%d, %d]" % version, text)
    os.makedirs(into)
    with open(os.path.join(into, "machine.toml"), "w") as f:
        f.write(text)
    return into


def restored(end):
    """What a normal end leaves: a blank screen in attribute 07h, the cursor
    shown at the top left, and palette register 6 not the menu's orange."""
    lines = end.split(b"\n")
    problems = []
    if lines[1:26] != [b" " * 80] * 25 or lines[26:51] != [b"07" * 80] * 25:
        problems.append("the screen is not blank in attribute 07h")
    state = lines[51]
    if b"hidden" in state or b" at 0,0;" not in state or state.endswith(b"3F 21 08"):
        problems.append("left behind: %r" % state)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--harness", default=os.path.join(ROOT, "build/orvscan-dos"))
    ap.add_argument("--exe", default=os.path.join(ROOT, "build-dos/ORVSCAN.EXE"))
    ap.add_argument("--profiles", default=os.path.join(ROOT, "profiles"))
    args = ap.parse_args()
    r = Runner(args)
    help_text = (b"Orvendal Hardware Probe 1.1 DE\r\n",)

    # Processors: FLAGS bits 12-15 as the 8086 and the 286 show them.
    for cpu, status, out in (("8086", 3, NO_386), ("286", 3, NO_386), ("386", 0, help_text)):
        r.case("--cpu " + cpu, ["--cpu", cpu, "/?"], status, out)
    # DOS versions: before 3.0 refused; DOS 1 has no errorlevel (INT 20h).
    work = tempfile.mkdtemp(prefix="orvscan-dosver-")
    try:
        for version, status, out in (((1, 0), 0, OLD_DOS), ((2, 11), 4, OLD_DOS), ((3, 0), 0, help_text),
                                     ((10, 0), 0, help_text)):
            m = machine_with_dos(TEST_MACHINE, version, os.path.join(work, "%d.%d" % version))
            r.case("DOS %d.%d" % version, ["/?"], status, out, machine=m)
        # The processor is tested after the DOS version.
        m = os.path.join(work, "2.11")
        r.case("DOS 2.11 on an 8086", ["--cpu", "8086", "/?"], 4, OLD_DOS, machine=m)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # A normal end through menu entry 0, the reference for everything below.
    normal = r.case("menu entry 0", ["--keys", "keys.bin"], 0, GOODBYE, files={"keys.bin": b"0"},
                    check=lambda d, end, screens: restored(end))

    def like_normal(d, end, screens):
        return [] if end == normal else ["the end differs from a normal end: %r" % end[-80:]]

    # An old report that every run below leaves as it was, and no other file.
    old = b"alter Bericht\r\n"

    def old_kept(d, end, screens):
        files = sorted(f for f in os.listdir(d) if f not in ("keys.bin", "keys.txt"))
        if files != ["REPORT.TXT", "screens.txt"]:
            return ["files: %r" % files]
        return [] if open(os.path.join(d, "REPORT.TXT"), "rb").read() == old else ["REPORT.TXT changed"]

    # Ctrl-C (03h) at each kind of key prompt: main menu, a full page's
    # "Weiter", a page's end, the report's path, code page and overwrite
    # questions.
    for label, keys, prompt in (("main menu", b"\x03", b"Esc Ende"),
                                ("page 4, more to come", b"4\x03", b"Leertaste / Enter: Weiter"),
                                ("end of page 2", b"2\x03", b"Beliebige Taste: Hauptmen\x81"),
                                ("report path", b"9\x03", b"Enter Speichern"),
                                ("report code page", b"9\r\x03", b"1 DOS | 2 Windows"),
                                ("overwrite question", b"9\r1\x03", b"J = Ja, ersetzen")):
        def at_prompt(d, end, screens, prompt=prompt):
            last = screens[screens.rfind(b"== key wait"):screens.rfind(b"== end\n")]
            problems = [] if prompt in last else ["the last key wait was not at %r" % prompt]
            return problems + old_kept(d, end, screens) + like_normal(d, end, screens) + restored(end)
        r.case("Ctrl-C at the " + label, ["--keys", "keys.bin"], 5, b"", BROKEN,
               files={"keys.bin": keys, "REPORT.TXT": old}, check=at_prompt)

    # A critical error in the first write of the report: the program's
    # failure text (errorlevel 1 in the batch form), on the page in the menu.
    r.case("critical error, /R", ["--critical-error", "1", "/R:REPORT.TXT"], 1, WRITE_ERROR,
           files={"REPORT.TXT": old}, check=old_kept)

    def shown_on_page(d, end, screens):
        problems = old_kept(d, end, screens) + like_normal(d, end, screens)
        if b"Schreibfehler: Bericht nicht gespeichert." not in screens:
            problems.append("no write error on the page")
        return problems
    r.case("critical error, menu", ["--critical-error", "1", "--keys", "keys.bin"], 0, GOODBYE,
           files={"REPORT.TXT": old, "keys.bin": b"9\r1jx0"}, check=shown_on_page)

    # Where DOS does not allow Fail it ends the program (Abort) after the
    # handler: the screen is put back all the same; the old report stays.
    def abort_restores(d, end, screens):
        kept = open(os.path.join(d, "REPORT.TXT"), "rb").read() == old
        return like_normal(d, end, screens) + ([] if kept else ["REPORT.TXT changed"])
    r.case("critical error without Fail, menu", ["--critical-error", "1,nofail", "--keys", "keys.bin"], 104, b"",
           (b"Abort at a critical error",), files={"REPORT.TXT": old, "keys.bin": b"9\r1j"}, check=abort_restores)

    # Keys from a redirected file without a final 0: at its end the program
    # ends as with Esc, from the menu, a page, the path dialog, the code page
    # question, the overwrite question.
    for keys in (b"", b"4", b"1\r", b"9", b"9\r", b"9\r1"):
        r.case("redirected keys %r" % keys, ["--stdin", "keys.txt"], 0, GOODBYE,
               files={"keys.txt": keys, "REPORT.TXT": old},
               check=lambda d, end, screens: like_normal(d, end, screens) + old_kept(d, end, screens))

    for f in r.failures:
        print("FAILED " + f)
    print("%d of %d start and exit cases as expected" % (r.cases - len(r.failures), r.cases))
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
