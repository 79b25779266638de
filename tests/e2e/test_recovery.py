"""Reliability as an operator meets it: a second program on the same data directory is
refused; a terminal that is too small, resized during a form, or closed in the middle of
one; a program killed outright; the rebuild the program names; backup and restore."""
import os
import signal
import subprocess
import time
import unittest

from harness import (MENU_READY, Session, answer_first_start, files_tool, fresh_dir,
                     shop_small_files)

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])
TABLES = ["RO_File", "RO_Nfile", "PARTS1", "REORDER1"]


def program_pid(session):
    """The program's process: the child of the shell in the session's pane."""
    shell = subprocess.run(["tmux", "list-panes", "-t", session.name, "-F", "#{pane_pid}"],
                           capture_output=True, text=True, check=True).stdout.split()[0]
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{shell}/task/{shell}/children") as f:
                kids = f.read().split()
        except FileNotFoundError:
            kids = []
        for k in kids:
            try:
                with open(f"/proc/{k}/comm") as f:
                    if f.read().strip() == "ferrolin":
                        return int(k)
            except FileNotFoundError:
                pass
        time.sleep(0.05)
    raise AssertionError("the program's process was not found")


def set_up_shop(test):
    data = fresh_dir(test)
    shop_small_files(data)
    with Session(BINARY, data) as s:
        answer_first_start(s, "1000")
        s.keys("Q")
        test.assertEqual(s.wait_exit(), 0)
    return data


def open_tax_form(s):
    s.keys("M")
    s.wait_for("Tax Constants & Standard Pricing")
    s.keys("T")
    s.wait_for("Miscellaneous Data & Tax Assignments Screen")


def assert_files_at_rest(test, data):
    for t in TABLES:
        with open(os.path.join(data, t + ".DAT"), "rb") as f:
            test.assertEqual(f.read(21)[20], 0, f"{t} is still marked in use")
        r = files_tool("check", os.path.join(data, t))
        test.assertEqual(r.returncode, 0, r.stdout + r.stderr)


class Recovery(unittest.TestCase):
    def test_a_second_program_on_the_directory_is_refused(self):
        data = set_up_shop(self)
        with Session(BINARY, data, args=("--single",)) as first:
            answer_first_start(first)
            with Session(BINARY, data, name=first.name + "-b") as second:
                self.assertEqual(second.wait_exit(), 2)
                said = "".join(second.screen().split())  # as wrapped on the screen
                self.assertIn("".join(f"the data directory {data} is in use by a Ferrolin tool "
                                      "or by a program started with --single".split()), said)
            # The writing tools refuse too, and say why.
            r = files_tool("rebuild", os.path.join(data, "PARTS1"))
            self.assertEqual(r.returncode, 2)
            self.assertIn("End the program first.", r.stderr)
            first.keys("Q")
            self.assertEqual(first.wait_exit(), 0)

    def test_a_closed_terminal_or_sigterm_mid_form_ends_in_order(self):
        data = set_up_shop(self)
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                with Session(BINARY, data) as s:
                    answer_first_start(s)
                    open_tax_form(s)
                    s.type("7.5")
                    os.kill(program_pid(s), sig)
                    self.assertEqual(s.wait_exit(), 2)
                assert_files_at_rest(self, data)

    def test_a_terminal_too_small_or_resized_during_a_form(self):
        data = set_up_shop(self)
        with Session(BINARY, data, width=60, height=20) as s:
            s.wait_for("Please enlarge this window")
            subprocess.run(["tmux", "resize-window", "-t", s.name, "-x", "80", "-y", "25"],
                           check=True)
            answer_first_start(s)
            open_tax_form(s)
            s.type("4.5")
            subprocess.run(["tmux", "resize-window", "-t", s.name, "-x", "70", "-y", "22"],
                           check=True)
            s.wait_for("Please enlarge this window")
            subprocess.run(["tmux", "resize-window", "-t", s.name, "-x", "80", "-y", "25"],
                           check=True)
            screen = s.wait_for("Miscellaneous Data & Tax Assignments Screen")
            self.assertIn("4.5", screen)
            s.keys("Esc")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_killed_outright_then_rebuilt_and_restored_from_a_backup(self):
        data = set_up_shop(self)
        backup = os.path.join(fresh_dir(self), "nightly")
        r = files_tool("backup", data, backup)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # Killed in the middle of a form: every completed change was flushed, so the files
        # are at rest and the next start asks nothing.
        with Session(BINARY, data) as s:
            answer_first_start(s)
            open_tax_form(s)
            os.kill(program_pid(s), signal.SIGKILL)
            s.wait_exit()
        assert_files_at_rest(self, data)
        # A crash in the middle of a change leaves the in-use mark: the program says which
        # command rebuilds the file, and the rebuild brings it back.
        ro = os.path.join(data, "RO_File")
        with open(ro + ".DAT", "r+b") as f:
            f.seek(20)
            f.write(b"\x01")
        with Session(BINARY, data) as s:
            s.wait_for("RO Index file defective. Should be rebuilt! Aborting.")
            self.assertIn("To repair it, end the program and run:\nferrolin-files rebuild " + ro, s.screen())
            s.keys("x")
            self.assertEqual(s.wait_exit(), 2)
        r = files_tool("rebuild", ro)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("No defects found.", r.stdout)
        assert_files_at_rest(self, data)
        # A damaged directory is put back from the backup.
        with open(os.path.join(data, "PARTS1.DAT"), "r+b") as f:
            f.truncate(300)
        r = files_tool("restore", backup, data)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--force", r.stderr)
        r = files_tool("restore", backup, data, "--force")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        assert_files_at_rest(self, data)
        with Session(BINARY, data) as s:
            asked = answer_first_start(s)
            self.assertFalse([a for a in asked if "Create new one" in a or "defective" in a])
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_damage_met_in_use_names_the_rebuild_and_it_stays_after_the_end(self):
        data = set_up_shop(self)
        # An index entry naming a record the data file does not hold: the checks at open
        # cannot see it; a description search meets it.
        ix = os.path.join(data, "PARTS1.IX")
        with open(ix, "rb") as f:
            image = bytearray(f.read())
        at = image.find(b"DO NOT DELETE ME") - 9
        self.assertGreater(at, 0)
        image[at:at + 4] = (99).to_bytes(4, "little")
        with open(ix, "wb") as f:
            f.write(image)
        rebuild = "ferrolin-files rebuild " + os.path.join(data, "PARTS1")
        with Session(BINARY, data) as s:
            answer_first_start(s)
            s.keys("O")
            s.wait_for("Search for Parts")
            s.keys("S")
            s.wait_for("Search/Sell Parts & Supplies")
            s.keys("Tab")
            s.type("DO")
            s.keys("Enter")
            s.wait_for("Disk error, aborting.")
            s.keys("x")
            self.assertEqual(s.wait_exit(), 2)
            # The screen is given back; the report, the table and the command stay.
            after = s.screen()
            self.assertIn("at location 300", after)
            self.assertIn("PARTS1 is damaged. To repair it, end the program and run:", after)
            self.assertIn(rebuild, after)
        r = files_tool("rebuild", os.path.join(data, "PARTS1"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        assert_files_at_rest(self, data)


if __name__ == "__main__":
    unittest.main()
