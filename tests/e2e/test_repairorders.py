"""Repair orders in a terminal: a service writer writes up a car with parts, lube and labor,
finds it again by every key, duplicates the customer, changes the last name, deletes an
order; the files pass the independent check after every step."""
import os
import shutil
import tempfile
import unittest

from harness import MENU_READY, Session, answer_first_start, files_tool

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

TITLE_ROW = "Repair Order & Inventory Database System"
MAIN_LEGEND = "Push:<F4>=Print Mechanics Order;<F6>=Print Repair Order;<END>=Store;<ESC>=Abort"
SEARCH_LEGEND = "Push \"END\" to start your search"


class RepairOrdersInATerminal(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-ro-")
        self.addCleanup(shutil.rmtree, self.data, True)

    # --- the files ------------------------------------------------------------------------

    def check_files(self):
        for base in ("RO_File", "RO_Nfile"):
            out = files_tool("check", os.path.join(self.data, base))
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            self.assertIn("No defects found.", out.stdout)

    def keys_of(self, index):
        out = files_tool("keys", os.path.join(self.data, "RO_File"), str(index))
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return [l for l in out.stdout.split("\n") if l.startswith("\"")]

    def all_keys(self):
        return {k: self.keys_of(k) for k in range(1, 6)}

    # --- the screens ----------------------------------------------------------------------

    def menu(self, s):
        s.wait_for(MENU_READY)
        s.wait_for(TITLE_ROW)

    def tab(self, s, n):
        for _ in range(n):
            s.keys("Tab")

    def write_up(self, s):
        """A car with two parts lines, oil and a labor line; the totals on screen as typed."""
        s.keys("C")
        s.wait_for("CREATE New Repair Order Screen")
        s.wait_for(MAIN_LEGEND)
        self.assertIn("RO Number   [1001  ]", s.row(3))
        s.type("1hgcm82633a004352")
        s.keys("Tab")
        s.type("45000")
        s.keys("Tab")
        s.type("JOE")
        s.keys("Tab")
        s.type("abc123")
        s.keys("Tab")
        s.type("99")
        s.keys("Tab")
        s.type("Honda Accord")
        self.tab(s, 3)
        s.type("Smith")
        s.keys("Tab")
        s.type("John")
        self.tab(s, 4)
        s.type("il")
        s.keys("Tab")
        s.type("62701")
        s.keys("Tab")
        s.type("2175551234")
        s.keys("Tab")
        s.wait_for("[(217) 555-1234]")
        self.tab(s, 5)
        s.wait_for("Press <Enter> to display the parts entry screen.")
        # Parts: 2 x 24.50 and 1 x 3.33, the second taking the first line's class prefix.
        s.keys("Enter")
        s.wait_for("Line: 1 Enter the Quantity")
        s.type("2")
        s.keys("Tab")
        s.type("5-1234")
        s.keys("Tab")
        s.type("Brake pads")
        s.keys("Tab")
        s.type("24.50")
        s.keys("Tab")
        s.wait_for("Line: 2 Enter the Quantity")
        s.type("1")
        s.keys("Tab")
        s.type("777")
        s.keys("Tab")
        s.wait_for("[5-777               ]")
        s.type("Rotor")
        s.keys("Tab")
        s.type("3.33")
        s.keys("Tab")
        s.keys("End")
        s.wait_for("Press <Enter> to display the Anti-Freeze, Oil and ATF(lube) screen.")
        s.wait_for("[    $52.33]")  # the total so far
        # Lube: 5 quarts of oil at the standard price of 2.00.
        s.keys("Enter")
        s.wait_for("Enter Gal. of AntiFrz.")
        self.assertIn("[  $2.00]", s.screen())
        self.tab(s, 2)
        s.type("5")
        s.keys("Tab")
        s.keys("End")
        s.wait_for("Press <Enter> to display  the Labor Description screen")
        # Labor: one procedure at 80.00.
        s.keys("Enter")
        s.wait_for("Line: 1  Enter the Labor Procedure.")
        s.type("Replace front brake pads")
        s.keys("Tab")
        s.type("80")
        s.keys("Tab")
        s.keys("End")
        s.wait_for("Enter the Sublet Repairs")
        screen = s.screen()
        # Parts 52.33 and oil 10.00 taxed at 6.5 %, labor 80.00 untaxed.
        self.assertIn("Parts Subtotal ................   [    $52.33]", screen)
        self.assertIn("AntiFrz.,Oil ATF(lube) Subtotal ..[    $10.00]", screen)
        self.assertIn("Labor Subtotal ................   [    $80.00]", screen)
        self.assertIn("State Tax ........................[     $4.05]", screen)
        self.assertIn("Total ........................... [   $146.38]", screen)
        s.keys("End")
        self.menu(s)

    def search_to_form(self, s, tabs, text, listed):
        """The edit's search on one field; through the list when `listed`. Gives the entry
        screen as found, then leaves it with Esc."""
        s.keys("E")
        s.wait_for(SEARCH_LEGEND)
        self.tab(s, tabs)
        s.type(text)
        s.keys("End")
        if listed:
            s.wait_for("<END>Select Item  <Esc>Quit")
            s.keys("End")
        s.wait_for(MAIN_LEGEND)
        screen = s.screen()
        s.keys("Esc")
        self.menu(s)
        return screen

    def set_parts_tax(self, s):
        s.keys("M")
        s.wait_for("Tax Constants & Standard Pricing")
        s.keys("T")
        s.wait_for("Miscellaneous Data & Tax Assignments Screen")
        s.type("6.5")
        self.tab(s, 9)
        s.type("2")
        s.keys("Tab")
        s.wait_for("[ 2.00]")
        s.keys("End")
        self.menu(s)

    # --- the tests ------------------------------------------------------------------------

    def test_write_up_find_change_duplicate_and_delete(self):
        with Session(BINARY, self.data, name=f"i12-e2e-{os.getpid()}") as s:
            answer_first_start(s, "1000")
            self.set_parts_tax(s)

            # Nothing to identify the car: refused, no number taken.
            s.keys("C")
            s.wait_for(MAIN_LEGEND)
            self.tab(s, 20)
            s.type("just a note")
            s.keys("End")
            s.wait_for("ERROR.. Insufficient information to create this Repair Order...")
            s.keys("x")
            self.menu(s)
            self.assertEqual(self.keys_of(1), [])
            # Esc gives the number back.
            s.keys("C")
            s.wait_for(MAIN_LEGEND)
            self.assertIn("[1001  ]", s.row(3))
            s.type("vin")
            s.keys("Esc")
            self.menu(s)
            self.check_files()

            self.write_up(s)
            self.check_files()
            self.assertEqual(self.keys_of(1), ['"1001  " 1'])

            # Found again by every key.
            for tabs, text, listed in ((0, "1001", False), (1, "sm", True), (4, "1hgc", True),
                                       (3, "abc", True), (2, "0005551234", True)):
                screen = self.search_to_form(s, tabs, text, listed)
                self.assertIn("RO Number   [1001  ]", screen, text)
                self.assertIn("Last Name  [Smith", screen, text)
                self.assertIn("Total ........................... [   $146.38]", screen, text)
            self.check_files()

            # Duplicate the customer into a new order: 1002, name and car copied.
            s.keys("D")
            s.wait_for("Duplicate/Add Repair Order Data Function")
            s.type("smi")
            s.keys("End")
            s.wait_for("<END>Select Item  <Esc>Quit")
            s.keys("End")
            s.wait_for(MAIN_LEGEND)
            screen = s.screen()
            self.assertIn("RO Number   [1002  ]", screen)
            self.assertIn("VIN  [1HGCM82633A004352] Mileage  [       ]", screen)
            self.assertIn("Last Name  [Smith", screen)
            self.assertIn("Total ........................... [     $0.00]", screen)
            s.keys("End")
            self.menu(s)
            self.check_files()
            self.assertEqual(self.keys_of(1), ['"1001  " 1', '"1002  " 2'])

            # Edit 1001: only the last name, so only index 2 changes.
            before = self.all_keys()
            s.keys("E")
            s.wait_for(SEARCH_LEGEND)
            s.type("1001")
            s.keys("End")
            s.wait_for(MAIN_LEGEND)
            self.tab(s, 8)
            s.wait_for("Enter Last Name")
            s.type("Jones")
            s.keys("Tab")
            s.keys("End")
            self.menu(s)
            after = self.all_keys()
            self.assertEqual(after[2], ['"JONES               " 1', '"SMITH               " 2'])
            for k in (1, 3, 4, 5):
                self.assertEqual(after[k], before[k], k)
            self.check_files()

            # Delete 1002 after the question.
            s.keys("R")
            s.wait_for(SEARCH_LEGEND)
            s.type("1002")
            s.keys("End")
            s.wait_for("Should the record really be deleted? -Y/N")
            self.assertIn("        Name: John Smith", s.screen())
            s.keys("y")
            s.wait_for(SEARCH_LEGEND)
            s.keys("Esc")
            self.menu(s)
            self.assertEqual(self.keys_of(1), ['"1001  " 1'])
            self.assertEqual(self.keys_of(2), ['"JONES               " 1'])
            self.check_files()

            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        self.check_files()


if __name__ == "__main__":
    unittest.main()
