#!/usr/bin/env python3
"""Lists every QtTest function that skipped in a CTest run, and why.

Reads CTest's log of the run (Testing/Temporary/LastTest.log), where each test's whole
output sits between "N/M Testing: <name>" and "<end of output>". CTest counts a test
whose functions skipped as passed, so a green run can test much less than it seems:
this prints what was left out.

With CI set, a skip fails the run (exit 1) unless CI is not meant to have what it
needs: CI runs as root on a Linux with namespaces, tmpfs, a private print server, strace,
jemalloc, Xvfb and QtWebEngine, so a skip for want of any of them (or for a reason nobody
listed) is a fault there. Only the deliberate crashes left out under the sanitizers are
allowed. A test the build left out because the machine lacked something when it was
configured runs as a stand-in that prints such a skip (cmake/Lapvane.cmake,
lapvane_left_out), so it is listed and fails CI the same way.

With CI set the run also fails when there is no log to read, or when the log holds fewer test
programs than CTest lists for the build (`ctest -N` in the build folder: the log's grandparent's
parent, or the folder given as second argument): a suite that ran nothing, or only part of
itself, must not pass as one without skips.
"""
import os
import re
import subprocess
import sys

# What each kind of skip wants, to name it in the report. Every one of them is there in CI.
FACILITIES = [
    ("root or network namespaces", re.compile(r"namespace|needs root", re.IGNORECASE)),
    ("a private print server", re.compile(r"cupsd|print server", re.IGNORECASE)),
    ("a small disk (tmpfs in a mount namespace)", re.compile(r"no small disk", re.IGNORECASE)),
    ("jemalloc", re.compile(r"malloc", re.IGNORECASE)),
    ("strace", re.compile(r"strace", re.IGNORECASE)),
    ("chattr +i", re.compile(r"chattr", re.IGNORECASE)),
    ("Xvfb (xvfb-run)", re.compile(r"xvfb", re.IGNORECASE)),
    ("QtWebEngine", re.compile(r"webengine", re.IGNORECASE)),
    ("Qt's private GUI headers", re.compile(r"private GUI headers", re.IGNORECASE)),
    ("a target or file of the build", re.compile(r"the (target|file) ", re.IGNORECASE)),
]

# Skips that are no fault in CI: CI does not build with the sanitizers.
CI_MAY_SKIP = re.compile(r"under the sanitizers", re.IGNORECASE)

TESTING = re.compile(r"^\d+/\d+ Testing: (\S+)")
LISTED = re.compile(r"^\s*Test\s+#\d+: (\S+)")
SKIP = re.compile(r"^SKIP\s*:\s*(\S+?)\((.*?)\)\s*(.*)$")


def skips_in(log_path):
    """(test, function, data tag, reason) of every skip, in log order."""
    found = []
    test = None
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            m = TESTING.match(line)
            if m:
                test = m.group(1)
                continue
            if line.startswith("<end of output>"):
                test = None
                continue
            m = SKIP.match(line)
            if m and test:
                function, tag, reason = m.groups()
                found.append((test, function, tag, reason.strip()))
    return found


def tests_in(log_path):
    """Names of the test programs the log holds."""
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return {m.group(1) for m in map(TESTING.match, log) if m}


def listed_tests(build_dir, log_path):
    """Names CTest lists for the build, or None when it cannot list them. `ctest -N` writes a log of
    its own over the run's: the run's is put back."""
    with open(log_path, "rb") as log:
        kept = log.read()
    try:
        done = subprocess.run(["ctest", "-N"], cwd=build_dir, capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    finally:
        with open(log_path, "wb") as log:
            log.write(kept)
    if done.returncode != 0:
        return None
    return {m.group(1) for m in map(LISTED.match, done.stdout.splitlines()) if m}


def facility_of(reason):
    wanted = [name for name, pattern in FACILITIES if pattern.search(reason)]
    return " and ".join(wanted) if wanted else "something no skip was listed for"


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: skipreport.py <LastTest.log> [<build folder>]", file=sys.stderr)
        return 2
    log_path = sys.argv[1]
    build_dir = sys.argv[2] if len(sys.argv) == 3 else \
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(log_path))))
    ci = bool(os.environ.get("CI"))
    if not os.path.isfile(log_path):
        print(f"skip report: no CTest log at {log_path}", file=sys.stderr)
        if ci:
            print(f"CI: no CTest log at {log_path}: nothing shows that the suite ran; failing the run.")
            return 1
        return 0
    rc = 0
    if ci:
        ran = tests_in(log_path)
        listed = listed_tests(build_dir, log_path)
        if listed is None:
            print(f"CI: CTest cannot list the tests of {build_dir}: the log cannot be checked whole; failing the run.")
            rc = 1
        elif listed - ran:
            missing = sorted(listed - ran)
            print(f"CI: the log holds {len(ran & listed)} of the {len(listed)} test programs CTest lists; "
                  f"{len(missing)} did not run: failing the run.")
            for test in missing[:50]:
                print(f"  {test}: not in the log")
            if len(missing) > 50:
                print(f"  ... and {len(missing) - 50} more")
            rc = 1
    found = skips_in(log_path)
    if not found:
        print("Skipped test functions: none.")
        return rc
    print(f"Skipped test functions ({len(found)}):")
    for test, function, tag, reason in found:
        where = function + (f"({tag})" if tag else "")
        whole = "  [the whole test]" if function.endswith("::initTestCase") else ""
        print(f"  {test}: {where} - {reason}{whole}")
    if ci:
        faults = [s for s in found if not CI_MAY_SKIP.search(s[3])]
        if faults:
            print(f"CI: {len(faults)} of them skipped for want of what CI has: failing the run.")
            for test, function, tag, reason in faults:
                print(f"  {test}: {function} wants {facility_of(reason)}")
            return 1
    return rc


if __name__ == "__main__":
    sys.exit(main())
