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
"""
import os
import re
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
]

# Skips that are no fault in CI: CI does not build with the sanitizers.
CI_MAY_SKIP = re.compile(r"under the sanitizers", re.IGNORECASE)

TESTING = re.compile(r"^\d+/\d+ Testing: (\S+)")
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


def facility_of(reason):
    wanted = [name for name, pattern in FACILITIES if pattern.search(reason)]
    return " and ".join(wanted) if wanted else "something no skip was listed for"


def main():
    if len(sys.argv) != 2:
        print("usage: skipreport.py <LastTest.log>", file=sys.stderr)
        return 2
    log_path = sys.argv[1]
    if not os.path.isfile(log_path):
        print(f"skip report: no CTest log at {log_path}", file=sys.stderr)
        return 0
    found = skips_in(log_path)
    if not found:
        print("Skipped test functions: none.")
        return 0
    print(f"Skipped test functions ({len(found)}):")
    for test, function, tag, reason in found:
        where = function + (f"({tag})" if tag else "")
        whole = "  [the whole test]" if function.endswith("::initTestCase") else ""
        print(f"  {test}: {where} - {reason}{whole}")
    if os.environ.get("CI"):
        faults = [s for s in found if not CI_MAY_SKIP.search(s[3])]
        if faults:
            print(f"CI: {len(faults)} of them skipped for want of what CI has: failing the run.")
            for test, function, tag, reason in faults:
                print(f"  {test}: {function} wants {facility_of(reason)}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
