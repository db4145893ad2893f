#!/usr/bin/env python3
"""The skip report on CTest logs holding each kind of skip: which fail a CI run.

Usage: test_skipreport.py <path of skipreport.py>. The logs are written to a temporary
folder and the report runs on them as scripts/test.sh runs it; nothing here prints a line
that the report of this very run would read as a skip.
"""
import os
import subprocess
import sys
import tempfile
import unittest

REPORT = None

# (case, the skip's line as QtTest prints it, whether it fails a CI run)
KINDS = [
    ("namespaces", "SKIP   : TestDecoderNet::peer_fromOtherNetwork() needs the namespaces of decoder-net.sh", True),
    ("track address", "SKIP   : TestLedScoreboard::relay(board) names a track address: runs only in a network "
                      "namespace of its own (as root)", True),
    ("print server", "SKIP   : TestPrintQueue::jobRefused() needs the private cupsd of with-cupsd.sh", True),
    ("root for cupsd", "SKIP   : TestTicketPrint::receipt() no private cupsd (needs root)", True),
    ("small disk", "SKIP   : TestSafeFile::fullDisk_keepsOld(write) no small disk: unshare: Operation not permitted",
     True),
    ("jemalloc", "SKIP   : TestHostProcess::allocator_givesPagesBack() the host is built with the C library's malloc",
     True),
    ("strace", "SKIP   : TestTimingRoad::ackAfterSync() needs strace", True),
    ("chattr", "SKIP   : TestDatabaseSchema::readOnlyFile_reportsAndReturns() chattr +i is not supported on this "
               "file system", True),
    ("unknown reason", "SKIP   : TestSomething::newCase() a reason nobody listed", True),
    ("sanitizers", "SKIP   : TestCrashDump::crash_writesDump() deliberate crash skipped under the sanitizers", False),
]


def ctest_log(blocks):
    """A LastTest.log: each (test name, output lines) between CTest's own markers."""
    lines = ["Start testing: Dec 17 20:00 UTC", "----------------------------------------------------------"]
    for i, (name, output) in enumerate(blocks, 1):
        lines.append(f"{i}/{len(blocks)} Testing: {name}")
        lines.append(f"{i}/{len(blocks)} Test: {name}")
        lines.append('Command: "/build/tests/x" "-platform" "offscreen"')
        lines.append("Output:")
        lines.append("----------------------------------------------------------")
        lines.extend(output)
        lines.append("<end of output>")
        lines.append("Test time =   1.00 sec")
        lines.append("----------------------------------------------------------")
        lines.append('Test Passed.')
    return "\n".join(lines) + "\n"


def passing(name):
    return (name, ["********* Start testing of Test *********", "PASS   : Test::initTestCase()",
                   "PASS   : Test::works()", "Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 3ms"])


def skipping(name, skip_line):
    return (name, ["********* Start testing of Test *********", "PASS   : Test::initTestCase()", skip_line,
                   "   Loc: [/work/tests/x/tst_x.cpp(12)]",
                   "Totals: 1 passed, 0 failed, 1 skipped, 0 blacklisted, 3ms"])


class SkipReport(unittest.TestCase):
    def run_report(self, blocks, ci):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "LastTest.log")
            with open(path, "w", encoding="utf-8") as f:
                f.write(ctest_log(blocks))
            env = dict(os.environ)
            env.pop("CI", None)
            if ci:
                env["CI"] = "true"
            done = subprocess.run([sys.executable, REPORT, path], env=env, capture_output=True, text=True,
                                  timeout=60)
            return done.returncode, done.stdout

    def test_eachKind_failsCiUnlessCiIsNotMeantToHaveIt(self):
        for case, line, fails in KINDS:
            with self.subTest(case=case):
                blocks = [passing("tst_before"), skipping("tst_" + case.replace(" ", "_"), line), passing("tst_after")]
                rc, out = self.run_report(blocks, ci=True)
                self.assertEqual(rc, 1 if fails else 0, out)
                self.assertIn("tst_" + case.replace(" ", "_"), out)
                # Listed, never failing, outside CI.
                rc, out = self.run_report(blocks, ci=False)
                self.assertEqual(rc, 0, out)
                self.assertIn("Skipped test functions (1):", out)

    def test_everyKindInOneLog_failsCiAndNamesExactlyTheFaults(self):
        blocks = [skipping(f"tst_{i}", line) for i, (_, line, _) in enumerate(KINDS)]
        rc, out = self.run_report(blocks, ci=True)
        self.assertEqual(rc, 1, out)
        faults = sum(1 for _, _, fails in KINDS if fails)
        self.assertIn(f"CI: {faults} of them skipped", out)
        self.assertIn(f"Skipped test functions ({len(KINDS)}):", out)

    def test_noSkip_orSkipLineOutsideATest_passesCi(self):
        rc, out = self.run_report([passing("tst_a"), passing("tst_b")], ci=True)
        self.assertEqual(rc, 0, out)
        self.assertIn("Skipped test functions: none.", out)
        # A line printed between tests (CTest's own text) is no test's skip.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "LastTest.log")
            with open(path, "w", encoding="utf-8") as f:
                f.write(ctest_log([passing("tst_a")]) + KINDS[0][1] + "\n")
            done = subprocess.run([sys.executable, REPORT, path], env=dict(os.environ, CI="true"),
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    unittest.main(verbosity=1)
