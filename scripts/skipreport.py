#!/usr/bin/env python3
"""Lists every QtTest function that skipped in a CTest run, and why.

Reads CTest's log of the run (Testing/Temporary/LastTest.log), where each test's whole
output sits between "N/M Testing: <name>" and "<end of output>". CTest counts a test
whose functions skipped as passed, so a green run can test much less than it seems:
this prints what was left out.

With CI set, a skip for want of root, network namespaces or a private print server
fails (exit 1): CI runs as root and has all of them. Other skips (a file system without
`chattr +i`, a case for a one-screen server on a two-screen one) are listed only.
"""
import os
import re
import sys

# Skips CI must never have: the facility is there when the suite runs as root.
CI_MUST_HAVE = re.compile(r"namespace|cupsd|print server|needs root|\(needs root\)", re.IGNORECASE)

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
        missing = [s for s in found if CI_MUST_HAVE.search(s[3])]
        if missing:
            print(f"CI: {len(missing)} of them skipped for want of root, network namespaces or a "
                  "print server, which CI has: failing the run.")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
