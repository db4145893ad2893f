#!/usr/bin/env python3
"""The skip report on CTest logs holding each kind of skip: which fail a CI run.

Usage: test_skipreport.py <path of skipreport.py>. The logs are written to a temporary
folder and the report runs on them as scripts/test.sh runs it; nothing here prints a line
that the report of this very run would read as a skip.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPORT = None

# (case, the skip's line as QtTest (or a left-out test's stand-in) prints it, what CI is told the
# skip wanted, or None when it does not fail a CI run)
KINDS = [
    ("namespaces", "SKIP   : TestDecoderNet::peer_fromOtherNetwork() needs the namespaces of decoder-net.sh",
     "root or network namespaces"),
    ("track address", "SKIP   : TestLedScoreboard::relay(board) names a track address: runs only in a network "
                      "namespace of its own (as root)", "root or network namespaces"),
    ("print server", "SKIP   : TestPrintQueue::jobRefused() needs the private cupsd of with-cupsd.sh",
     "a private print server"),
    ("root for cupsd", "SKIP   : TestTicketPrint::receipt() no private cupsd (needs root)",
     "root or network namespaces and a private print server"),
    ("small disk", "SKIP   : TestSafeFile::fullDisk_keepsOld(write) no small disk: unshare: Operation not permitted",
     "a small disk (tmpfs in a mount namespace)"),
    ("jemalloc", "SKIP   : TestHostProcess::allocator_givesPagesBack() the host is built with the C library's malloc",
     "jemalloc"),
    ("strace", "SKIP   : TestTimingRoad::ackAfterSync() needs strace", "strace"),
    ("chattr", "SKIP   : TestDatabaseSchema::readOnlyFile_reportsAndReturns() chattr +i is not supported on this "
               "file system", "chattr +i"),
    ("left out without xvfb", "SKIP   : tst_operatorscreen::initTestCase() left out by the build, which was configured "
                              "without xvfb-run (Xvfb)", "Xvfb (xvfb-run)"),
    ("left out without web engine and xvfb", "SKIP   : tst_displayplugin::initTestCase() left out by the build, which "
                                             "was configured without QtWebEngine (qtwebengine5-dev) and xvfb-run (Xvfb)",
     "Xvfb (xvfb-run) and QtWebEngine"),
    ("left out without private headers", "SKIP   : tst_displayscreens::initTestCase() left out by the build, which was "
                                         "configured without Qt's private GUI headers (qtbase5-private-dev)",
     "Qt's private GUI headers"),
    ("unknown reason", "SKIP   : TestSomething::newCase() a reason nobody listed", "something no skip was listed for"),
    ("sanitizers", "SKIP   : TestCrashDump::crash_writesDump() deliberate crash skipped under the sanitizers", None),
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
        for case, line, wanted in KINDS:
            with self.subTest(case=case):
                test = "tst_" + case.replace(" ", "_")
                blocks = [passing("tst_before"), skipping(test, line), passing("tst_after")]
                rc, out = self.run_report(blocks, ci=True)
                self.assertEqual(rc, 1 if wanted else 0, out)
                self.assertIn(test, out)
                if wanted:
                    function = line.split(":", 1)[1].split("(", 1)[0].strip()
                    self.assertIn(f"  {test}: {function} wants {wanted}\n", out)
                # Listed, never failing, outside CI.
                rc, out = self.run_report(blocks, ci=False)
                self.assertEqual(rc, 0, out)
                self.assertIn("Skipped test functions (1):", out)

    def test_everyKindInOneLog_failsCiAndNamesExactlyTheFaults(self):
        blocks = [skipping(f"tst_{i}", line) for i, (_, line, _) in enumerate(KINDS)]
        rc, out = self.run_report(blocks, ci=True)
        self.assertEqual(rc, 1, out)
        faults = sum(1 for _, _, wanted in KINDS if wanted)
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


    def test_noLog_failsCiOnly(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "Testing", "Temporary", "LastTest.log")
            for ci, expected in ((True, 1), (False, 0)):
                env = dict(os.environ)
                env.pop("CI", None)
                if ci:
                    env["CI"] = "true"
                done = subprocess.run([sys.executable, REPORT, path], env=env, capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, expected, done.stdout + done.stderr)
                if ci:
                    self.assertIn("CI: no CTest log at", done.stdout)

    def test_logWithFewerTestsThanCtestLists_failsCi(self):
        """A build whose CTest lists three programs: a log of two of them fails CI and names the third;
        a log of all three passes, and so does a log of two outside CI."""
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
                for name in ("tst_a", "tst_b", "tst_c"):
                    f.write(f'add_test({name} "true")\n')
            log_dir = os.path.join(build, "Testing", "Temporary")
            os.makedirs(log_dir)
            path = os.path.join(log_dir, "LastTest.log")
            cases = [([passing("tst_a"), passing("tst_b")], True, 1),
                     ([passing("tst_a"), passing("tst_b"), passing("tst_c")], True, 0),
                     ([passing("tst_a"), passing("tst_b")], False, 0)]
            for blocks, ci, expected in cases:
                with self.subTest(tests=len(blocks), ci=ci):
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(ctest_log(blocks))
                    env = dict(os.environ)
                    env.pop("CI", None)
                    if ci:
                        env["CI"] = "true"
                    # The build folder found from the log's place, as scripts/test.sh leaves it.
                    done = subprocess.run([sys.executable, REPORT, path], env=env, capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual(done.returncode, expected, done.stdout)
                    if expected:
                        self.assertIn("CI: the log holds 2 of the 3 test programs CTest lists", done.stdout)
                        self.assertIn("  tst_c: not in the log\n", done.stdout)

    def test_testsOfAMissingTarget_runAsStandInsNamingIt(self):
        """The project configured without the target lapvane_test_maindb (its definition cut from a copy of
        the tree): CTest lists every test a whole configure lists, and those that need the target run as
        stand-ins whose skips name it and fail CI."""
        source = os.path.dirname(os.path.dirname(os.path.abspath(REPORT)))
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "src")
            shutil.copytree(source, tree, ignore=lambda folder, names: [
                n for n in names if folder == source and (n.startswith("build") or n == ".git")])
            support = os.path.join(tree, "tests", "support", "CMakeLists.txt")
            with open(support, encoding="utf-8") as f:
                text = f.read()
            self.assertIn("if(TARGET lapvane_database_schema)", text)
            with open(support, "w", encoding="utf-8") as f:
                f.write(text.replace("if(TARGET lapvane_database_schema)", "if(FALSE)"))
            listed = {}
            for name, src in (("whole", source), ("cut", tree)):
                build = os.path.join(tmp, name)
                configured = subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja"], capture_output=True,
                                            text=True, timeout=600)
                self.assertEqual(configured.returncode, 0, configured.stdout[-3000:] + configured.stderr[-3000:])
                names = subprocess.run(["ctest", "-N"], cwd=build, capture_output=True, text=True, timeout=120)
                listed[name] = {line.split(":", 1)[1].strip() for line in names.stdout.splitlines()
                                if line.strip().startswith("Test") and "#" in line}
            self.assertTrue(listed["whole"])
            self.assertEqual(sorted(listed["whole"] - listed["cut"]), [])
            cut = os.path.join(tmp, "cut")
            ran = subprocess.run(["ctest", "-L", "left-out"], cwd=cut, capture_output=True, text=True, timeout=300)
            self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
            done = subprocess.run([sys.executable, REPORT, os.path.join(cut, "Testing", "Temporary", "LastTest.log"),
                                   cut], env=dict(os.environ, CI="true"), capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 1, done.stdout)
        for test in ("tst_screenwalk_1366x768", "tst_screenwalk_1920x1080", "tst_webscoreboarddesk"):
            self.assertIn(f"  {test}: {test}::initTestCase - left out by the build, which was configured without "
                          f"the target lapvane_test_maindb", done.stdout)
            self.assertIn(f"  {test}: {test}::initTestCase wants a target or file of the build\n", done.stdout)

    def test_screenTestsLeftOutWithoutXvfb_listedAndFailCi(self):
        """The project configured on a machine without xvfb-run: each screen test it leaves out runs as a
        stand-in whose skip the report lists, failing CI, as a skip of a built test would."""
        source = os.path.dirname(os.path.dirname(os.path.abspath(REPORT)))
        left_out = ["tst_operatorscreen", "tst_screenwalk_1366x768", "tst_screenwalk_1920x1080", "tst_displayplugin",
                    "tst_displayplugin_onescreen", "tst_displayscreens", "tst_webscoreboardpage", "tst_displayasroot"]
        with tempfile.TemporaryDirectory() as build:
            # An empty path stops CMake's search for xvfb-run: the build then knows it as missing.
            configured = subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DXVFB_RUN="],
                                        capture_output=True, text=True, timeout=600)
            self.assertEqual(configured.returncode, 0, configured.stdout[-3000:] + configured.stderr[-3000:])
            ran = subprocess.run(["ctest", "--test-dir", build, "-R", "^(" + "|".join(left_out) + ")$"],
                                 capture_output=True, text=True, timeout=300)
            self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
            log = os.path.join(build, "Testing", "Temporary", "LastTest.log")
            env = dict(os.environ, CI="true")
            done = subprocess.run([sys.executable, REPORT, log], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn(f"Skipped test functions ({len(left_out)}):", done.stdout)
        for test in left_out:
            self.assertIn(f"  {test}: {test}::initTestCase - left out by the build, which was configured without ",
                          done.stdout)
            self.assertIn(f"  {test}: {test}::initTestCase wants Xvfb (xvfb-run)", done.stdout)


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    unittest.main(verbosity=1)
