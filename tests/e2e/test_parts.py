"""The parts section in a terminal: a password set, parts added (one through the class pop-up),
each found by number, by part of its number and by description, changed, deleted, and the tables
left consistent, holding exactly the parts that are left."""
import os
import shutil
import tempfile
import unittest

from harness import (MENU_READY, Session, add_new_part, answer_first_start, files_tool,
                     index_keys)

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

BANNER = ">>>>   Brannock Gearlock(tm)   <<<<"
ADD_EDIT = "Add/Edit Parts & Supplies"
SEARCH = "Search/Sell Parts & Supplies"
DELETE = "**  DELETE Parts & Supplies  **"
ASK_PASSWORD = "Please enter the password to access this function"


class PartsInATerminal(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-parts-")
        self.addCleanup(shutil.rmtree, self.data, True)
        self.base = lambda name: os.path.join(self.data, name)

    def open_guarded(self, s, letter, password, title):
        s.keys(letter)
        s.wait_for(ASK_PASSWORD)
        s.type(password)
        s.keys("Enter")
        s.wait_for(title)

    def add_part(self, s, number, location, description, on_hand, reorder, last=False):
        add_new_part(s, number, location, description, on_hand, reorder, last=last)

    def leave_search(self, s, shown):
        # Esc with a part shown cancels the line; Esc on an empty number leaves the search.
        s.keys("Esc")
        s.wait_for("Enter the full part number")
        s.wait_gone("[" + shown)
        s.keys("Esc")
        s.wait_for(BANNER)

    def test_parts_kept_found_changed_and_deleted(self):
        with Session(BINARY, self.data, name=f"i13-parts-{os.getpid()}") as s:
            answer_first_start(s, "1000")
            s.keys("O")
            s.wait_for(BANNER)
            s.wait_for("Push F7 to assign/change passwords")

            # No password yet: F7 asks only for the new one, typed unseen.
            s.keys("F7")
            s.wait_for("Enter the new password now (10 characters maximum)")
            s.type("Gear7")
            s.keys("Enter")
            screen = s.wait_for("The password has been updated DONT FORGET the new password")
            self.assertNotIn("Gear7", screen)
            self.assertNotIn("GEAR7", screen)
            s.wait_for(BANNER, timeout=10)
            with open(self.base("WWX99.@@1"), "rb") as f:
                self.assertNotIn(b"GEAR7", f.read())

            # A wrong password refuses the guarded function.
            s.keys("A")
            s.wait_for(ASK_PASSWORD)
            s.type("wrong")
            self.assertNotIn("wrong", s.screen())
            s.keys("Enter")
            s.wait_for(BANNER)
            self.assertNotIn(ADD_EDIT, s.screen())

            # Three parts of two classes; the third is typed without its class and gets it
            # from the pop-up.
            self.open_guarded(s, "A", "gear7", ADD_EDIT)
            self.add_part(s, "3-ab1", "BIN 1", "brake pad", "7", "2")
            self.add_part(s, "3-ab2", "BIN 2", "brake shoe", "4", "0")
            s.wait_for("Enter the full part number")
            s.type("x55")
            s.keys("Tab")
            s.wait_for("MISSING PREFIX")
            s.wait_for("Exit and Retry")
            s.keys("Enter")
            s.wait_for("[1-X55")
            s.wait_for("NEW ENTRY")
            s.type("SHELF")
            s.keys("Tab")
            s.type("oil filter")
            s.keys("Tab")
            s.type("12")
            s.keys("End")
            s.wait_for("OPTIONS- Push:")
            s.keys("E")
            s.wait_for(BANNER)
            self.assertEqual(index_keys(self.base("PARTS1"), 1)[:3], ["1-", "1-X55", "10-"])

            # Each part found again three ways: by its number, by part of its number through
            # the browser, and by its description through the browser.
            for number, partial, downs, words, description in (
                    ("3-ab1", "3-a", 0, "brake p", "BRAKE PAD"),
                    ("3-ab2", "3-ab", 1, "brake s", "BRAKE SHOE"),
                    ("1-x55", "1-x", 0, "oil", "OIL FILTER")):
                with self.subTest(number):
                    s.keys("S")
                    s.wait_for(SEARCH)
                    s.type(number)
                    s.keys("Tab")
                    s.wait_for("[" + description)
                    self.leave_search(s, description)

                    s.keys("S")
                    s.wait_for(SEARCH)
                    s.type(partial)
                    s.keys("Tab")
                    screen = s.wait_for("BROWSE For Parts Screen")
                    self.assertIn(number.upper(), screen)
                    s.keys(*["Down"] * downs, "End")
                    s.wait_for("[" + description)
                    self.assertIn("[" + number.upper(), s.screen())
                    self.leave_search(s, description)

                    s.keys("S")
                    s.wait_for(SEARCH)
                    s.keys("Tab")
                    s.type(words)
                    s.keys("Tab")
                    s.wait_for("BROWSE For Parts Screen")
                    s.wait_for(description)
                    s.keys("End")
                    s.wait_for("[" + number.upper())
                    self.leave_search(s, number.upper())

            # A changed description is filed anew; the stock falls to the reorder level.
            self.open_guarded(s, "A", "GEAR7", ADD_EDIT)
            s.type("3-ab1")
            s.keys("Tab")
            s.wait_for("[BRAKE PAD")
            s.keys("Tab", "C-y")
            s.type("disc pad")
            s.keys("Tab")
            s.type("1")
            s.keys("End")
            s.wait_for("OPTIONS- Push:")
            s.keys("E")
            s.wait_for(BANNER)
            descriptions = index_keys(self.base("PARTS1"), 2)
            self.assertIn("DISC PAD", descriptions)
            self.assertNotIn("BRAKE PAD", descriptions)
            self.assertEqual(index_keys(self.base("REORDER1"), 1), ["3-AB1"])

            # Deleted, with its reorder listing, and logged.
            self.open_guarded(s, "D", "gear7", DELETE)
            s.type("3-ab1")
            s.keys("Enter")
            s.wait_for("[DISC PAD")
            s.wait_for("OPTIONS- Push:")
            s.keys("E")
            s.wait_for("**  >> Data Record DELETED  <<  **")
            s.wait_for(BANNER)

            s.keys("Q")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

        for table in ("PARTS1", "REORDER1"):
            r = files_tool("check", self.base(table))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("No defects found.", r.stdout)
        markers = [f"{n}-" for n in range(1, 17)]
        numbers = index_keys(self.base("PARTS1"), 1)
        self.assertEqual(sorted(numbers), sorted(markers + ["1-X55", "3-AB2"]))
        descriptions = index_keys(self.base("PARTS1"), 2)
        self.assertEqual(sorted(d for d in descriptions if not d.startswith("DO NOT DELETE")),
                         ["BRAKE SHOE", "OIL FILTER"])
        self.assertEqual(index_keys(self.base("REORDER1"), 1), [])
        info = files_tool("info", self.base("PARTS1")).stdout
        self.assertIn("live records:         18", info)
        self.assertEqual(os.path.getsize(self.base("Deleted.dat")), 236)


if __name__ == "__main__":
    unittest.main()
