"""The Debian package: made by CPack from the optimised build that ./run.sh uses (built here
when it is missing or out of date), unpacked into a scratch root, and the installed programs
run from there as a shop's machine would run them from /usr."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from harness import MENU_READY, Session, answer_first_start, fresh_dir  # noqa: E402

BUILD = os.environ.get("FERROLIN_RELEASE_BUILD", os.path.join(SOURCE, "build"))
JOBS = os.environ.get("FERROLIN_PACKAGE_JOBS", "4")


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The same configuration as ./run.sh, so that either reuses what the other built.
        for step in (["cmake", "-S", SOURCE, "-B", BUILD, "-G", "Ninja",
                      "-DCMAKE_BUILD_TYPE=Release", "-DFERROLIN_TESTS=OFF"],
                     ["cmake", "--build", BUILD, "-j", JOBS]):
            done = run(*step)
            if done.returncode != 0:
                raise AssertionError(f"{' '.join(step)} failed:\n{done.stdout}\n{done.stderr}")
        cls.scratch = tempfile.mkdtemp(prefix="ferrolin-package-")
        out = os.path.join(cls.scratch, "out")
        done = run("cpack", "-G", "DEB", "-B", out, cwd=BUILD)
        if done.returncode != 0:
            raise AssertionError(f"cpack failed:\n{done.stdout}\n{done.stderr}")
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(cls.scratch, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.bin = os.path.join(cls.root, "usr", "bin")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def test_contents_and_dependencies(self):
        self.assertEqual(os.path.basename(self.deb), "ferrolin_1.0_amd64.deb"
                         if os.uname().machine == "x86_64" else os.path.basename(self.deb))
        listed = run("dpkg-deb", "-c", self.deb).stdout
        for path in ("./usr/bin/ferrolin", "./usr/bin/ferrolin-files", "./usr/bin/ferrolin-sync",
                     "./usr/share/ferrolin/FERRHELP.HLP", "./usr/share/man/man1/ferrolin.1",
                     "./usr/share/man/man1/ferrolin-files.1", "./usr/share/man/man1/ferrolin-sync.1",
                     "./usr/share/doc/ferrolin/README.md",
                     "./usr/share/doc/ferrolin/examples/ferrolin-backup.service",
                     "./usr/share/doc/ferrolin/examples/ferrolin-backup.timer"):
            self.assertIn(path + "\n", listed)
        # The build's own tools (the help compiler) are not for the shop.
        self.assertNotIn("helpc", listed)
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        for package in ("fonts-dejavu-core", "libncursesw6", "libsodium23", "libcairo2", "libpq5",
                        "libcsv3"):
            self.assertIn(package, depends)
        # An optimised build, not the sanitizer build of the tests.
        ldd = run("ldd", os.path.join(self.bin, "ferrolin")).stdout
        self.assertNotIn("libasan", ldd)

    def test_installed_programs_answer_from_another_directory(self):
        elsewhere = fresh_dir(self)
        for program, text in (("ferrolin", "ferrolin 1.0\n"),
                              ("ferrolin-files", "ferrolin-files 1.0\n"),
                              ("ferrolin-sync", "ferrolin-sync 1.0\n")):
            done = run(os.path.join(self.bin, program), "--version", cwd=elsewhere)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, text, ""))
        done = run(os.path.join(self.bin, "ferrolin"), "-V", cwd=elsewhere)
        self.assertEqual(done.returncode, 2)
        self.assertIn("Unknown option -V.", done.stderr)

    def test_manual_pages_render_without_warnings(self):
        for page in ("ferrolin.1", "ferrolin-files.1", "ferrolin-sync.1"):
            path = os.path.join(self.root, "usr", "share", "man", "man1", page)
            done = run("man", "--warnings", "-l", path, env={**os.environ, "MANWIDTH": "80"})
            self.assertEqual(done.stderr, "", page)
            self.assertIn("EXIT STATUS", done.stdout, page)

    def test_installed_program_finds_its_help_file(self):
        # An empty data directory far from the installation, and a PATH without it: the help
        # file is found in share/ferrolin beside the program's bin folder.
        data = fresh_dir(self)
        with Session(os.path.join(self.bin, "ferrolin"), data,
                     env={"PATH": "/usr/bin:/bin"}) as s:
            answer_first_start(s)
            s.wait_for(MENU_READY)
            s.keys("F1")
            s.wait_for(" Duplicate a Customer ")
            s.keys("Esc")
            s.wait_gone(" Duplicate a Customer ")
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
