"""The built program in a terminal: first start, settings kept over a restart, Quit to DOS,
a start without the help file, the Linux console's keys, and how fast and how quietly it waits
at the main menu."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from harness import (MENU_READY, Session, answer_first_start, fresh_dir, shop_small_files,
                     time_to_menu)

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

# What a first start leaves in the data directory: every table with its header record and
# what start-up puts in it (sixteen class markers in PARTS1, the RO-number record), every
# index file with its header and first pages.
FIRST_START_FILES = {
    "PARTS1.DAT": 17 * 236,
    "PARTS1.IX": 8456,
    "REORDER1.DAT": 60,
    "REORDER1.IX": 1804,
    "RO_File.DAT": 3597,
    "RO_File.IX": 6540,
    "RO_Nfile.DAT": 2 * 270,
    "RO_Nfile.IX": 1376,
}

CREATE_QUESTIONS = [
    "Parts file does not exist. Create new one? -Y/N",
    "Reorder file does not exist. Create new one? -Y/N",
    "Repair Order file does not exist. Create new one? -Y/N",
    "RO # does not exist. Create new one? -Y/N",
]


class ProgramInATerminal(unittest.TestCase):
    def test_first_start_settings_and_restart(self):
        data = fresh_dir(self, "ferrolin-e2e-data-")
        with Session(BINARY, data) as s:
            asked = answer_first_start(s, "1000")
            questions = [a for a in asked if "Create new one" in a or "Beginning RO" in a]
            self.assertEqual(questions, CREATE_QUESTIONS + ["Enter Beginning RO #"])
            sizes = {n: os.path.getsize(os.path.join(data, n)) for n in FIRST_START_FILES}
            self.assertEqual(sizes, FIRST_START_FILES)

            # Esc is refused at the main menu.
            s.keys("Esc")
            s.wait_for("Sorry, you can`t use the ESC key at the main menu.")
            s.wait_gone("Sorry, you can`t use the ESC key")
            s.wait_for(MENU_READY)

            # Tax constants: state and federal tax on parts, then End stores them.
            s.keys("M")
            s.wait_for("Tax Constants & Standard Pricing")
            s.keys("T")
            s.wait_for("Miscellaneous Data & Tax Assignments Screen")
            s.type("6.5")
            s.keys("Tab")
            s.type("1.25")
            s.keys("Tab")
            s.wait_for("[ 1.250]")
            s.keys("End")
            s.wait_for(MENU_READY)

            # The starting RO number on the system-information screen.
            s.keys("M")
            s.wait_for("Miscellaneous System Info")
            s.keys("M")
            screen = s.wait_for("Miscellaneous System Data and RO Number Setting")
            self.assertIn("       Current RO #----------   1000", screen)
            self.assertIn("Records:0,    Sections:0,    Deleted:0", screen)
            s.keys("x")
            s.wait_for(MENU_READY)

            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
            # The shutdown's lines stay readable once the program has left the screen.
            after = s.screen()
            self.assertIn("Preparing for orderly shutdown of file services and memory usage",
                          after)
            self.assertIn("Calling  CloseNetwork.\nTermination successful.", after)

        # A restart asks nothing about the files and keeps the taxes.
        with Session(BINARY, data) as s:
            asked = answer_first_start(s)
            self.assertFalse([a for a in asked if "Create new one" in a or "Beginning RO" in a])
            s.keys("M")
            s.wait_for("Tax Constants & Standard Pricing")
            s.keys("T")
            s.wait_for("Miscellaneous Data & Tax Assignments Screen")
            self.assertIn("6.5", s.row(3)[53:61])
            self.assertIn("[ 1.250]", s.row(4))
            s.keys("Esc")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_paper_that_is_neither_letter_nor_a4_stops_the_start(self):
        data = fresh_dir(self, "ferrolin-e2e-data-")
        env = dict(os.environ)
        env.pop("FERROLIN_PAPER", None)
        for args, paper, message in [
            (["--paper", "b5"], None, 'Option --paper takes letter or a4, not "b5".'),
            ([], "legal", 'FERROLIN_PAPER must be letter or a4, not "legal".'),
        ]:
            run_env = dict(env)
            if paper:
                run_env["FERROLIN_PAPER"] = paper
            done = subprocess.run([BINARY, "--data", data] + args, env=run_env,
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 2)
            self.assertIn(message, done.stderr)
        self.assertEqual(os.listdir(data), [])

    def test_missing_help_file_ends_with_exit_code_one(self):
        # The program alone in a directory, started with a PATH that holds no help file.
        alone = fresh_dir(self, "ferrolin-e2e-bin-")
        data = fresh_dir(self, "ferrolin-e2e-data-")
        binary = os.path.join(alone, "ferrolin")
        shutil.copy2(BINARY, binary)
        shop_small_files(data)
        with Session(binary, data, env={"PATH": "/usr/bin:/bin"}) as s:
            deadline = time.monotonic() + 20
            while s.exit_code() is None and time.monotonic() < deadline:
                screen = s.screen()
                if "Create new one? -Y/N" in screen:
                    s.keys("Y")
                    s.wait_gone([l for l in screen.split("\n") if "Create new one" in l][0])
                time.sleep(0.05)
            self.assertEqual(s.wait_exit(), 1)
            self.assertIn("Help file FERRHELP.HLP not found", s.screen())
        # The record files were closed on the way out: the next start with the help file
        # opens them without a word.
        with Session(BINARY, data) as s:
            asked = answer_first_start(s)
            self.assertEqual([a for a in asked if "Create new one" in a],
                             ["RO # does not exist. Create new one? -Y/N"])
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_linux_console_shift_tab_goes_back_a_field(self):
        # The console sends Esc Tab for Shift-Tab; its terminal description says so.
        data = fresh_dir(self, "ferrolin-e2e-data-")
        with Session(BINARY, data, env={"TERM": "linux"}) as s:
            answer_first_start(s)
            s.keys("M")
            s.wait_for("Tax Constants & Standard Pricing")
            s.keys("T")
            s.wait_for("Miscellaneous Data & Tax Assignments Screen")
            s.wait_cursor(3)
            s.type("6.5")
            s.send_bytes(b"\t")
            s.wait_cursor(4)
            s.send_bytes(b"\x1b\t")
            s.wait_cursor(3)
            # Still the same form, on its first field again.
            screen = s.wait_for("Enter your state`s tax on PARTS")
            self.assertIn("Miscellaneous Data & Tax Assignments Screen", screen)
            s.type("7")
            s.wait_for("[7")
            s.send_bytes(b"\x1b[4~")  # End, as the console sends it
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_black_and_white_bar_is_reverse_video(self):
        # On black-on-white and white-on-black terminals alike the bar must stand out: reverse
        # video, not bold text beside plain text.
        reverse = re.compile(r"\x1b\[(?:[0-9]+;)*7(?:;[0-9]+)*m(?:\x1b\[[0-9;]*m)* *([A-Za-z]+)")

        def reversed_words(row):
            return reverse.findall(s.styled_row(row))

        data = fresh_dir(self, "ferrolin-e2e-data-")
        with Session(BINARY, data, args=["--mono"]) as s:
            answer_first_start(s)
            self.assertEqual(reversed_words(9), ["Dupicate"])
            self.assertEqual(reversed_words(10), [])
            s.keys("Down")
            deadline = time.monotonic() + 10
            while not reversed_words(10) and time.monotonic() < deadline:
                time.sleep(0.05)
            # The bar, its select letter C in it.
            self.assertEqual(reversed_words(10), ["Create"])
            self.assertEqual(reversed_words(9), [])
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_terminal_keys_listing_and_a_terminal_that_cannot_place_the_cursor(self):
        env = dict(os.environ, TERM="linux")
        out = subprocess.run([BINARY, "--keys"], env=env, capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("  kcbt     \\E^I         Shift-Tab      without the description: Esc, Tab\n",
                      out.stdout)
        self.assertEqual([l for l in out.stdout.split("\n") if len(l) > 79], [])
        out = subprocess.run([BINARY, "--keys"], env=dict(os.environ, TERM="no-such-terminal"),
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 2)
        self.assertIn('The terminal type "no-such-terminal" is not known.', out.stderr)

        data = fresh_dir(self, "ferrolin-e2e-data-")
        with Session(BINARY, data, env={"TERM": "dumb"}) as s:
            self.assertEqual(s.wait_exit(), 2)
            self.assertIn('The terminal type "dumb" cannot place the cursor', s.screen())

    def test_menu_comes_at_once_and_waits_without_using_the_processor(self):
        data = fresh_dir(self, "ferrolin-e2e-data-")
        shop_small_files(data)
        with Session(BINARY, data) as s:
            answer_first_start(s)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        runs = [time_to_menu(BINARY, data) for _ in range(5)]
        for ms, _, code in runs:
            self.assertIsNotNone(ms, "the main menu did not come")
            self.assertEqual(code, 0)
        best = min(ms for ms, _, _ in runs)
        ms, cpu, code = time_to_menu(BINARY, data, idle_seconds=10)
        print(f"\n  main menu after {best:.1f} ms (best of 5; runs: "
              f"{', '.join(f'{r[0]:.1f}' for r in runs)}); processor time while waiting "
              f"10 s at the main menu: {cpu:.3f} s", file=sys.stderr)
        self.assertLess(best, 100.0)
        self.assertEqual(code, 0)
        self.assertLess(cpu, 0.05)


if __name__ == "__main__":
    unittest.main()
