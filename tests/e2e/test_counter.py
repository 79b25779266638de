"""The parts counter in a terminal: the receipt settings saved, parts sold with a printed
receipt (one of them falling to its reorder level), the reorder list and the inventory list
printed, then after a restart (without the first-run notices) a second sale whose receipt
takes the next invoice number, and the stock right on the part form."""
import os
import shutil
import tempfile
import unittest

from harness import (MENU_READY, Session, add_new_part, answer_first_start, files_tool,
                     index_keys)

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])
BANNER = ">>>>   Brannock Gearlock(tm)   <<<<"


class CounterInATerminal(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-counter-")
        self.addCleanup(shutil.rmtree, self.data, True)
        self.printer = os.path.join(self.data, "LPT1.PRN")

    def printed(self):
        with open(self.printer, "rb") as f:
            return f.read().decode("cp437")

    def receipt_settings(self, s):
        s.keys("M")
        s.wait_for("Setup Functions")
        s.keys("S")
        s.wait_for("Receipt Print Control & Miscellaneous Assignments Screen")
        s.type("FILTERS")
        s.keys("Tab")
        s.type("BRAKES")
        s.keys(*["Tab"] * 15)
        s.type("MAIN STREET AUTO")
        s.keys("Tab")
        s.type("12 MAIN ST")
        s.keys("Tab", "Tab", "Tab")
        s.type("SPRINGFIELD")
        s.keys("Tab")
        s.type("IL")
        s.keys("Tab")
        s.type("62701")
        s.keys("Tab")
        s.type("555-0100")
        s.keys("Tab", "Tab")
        s.type("3")  # items per page
        s.keys("Tab", "Del")
        s.type("5001")  # starting invoice number
        s.keys("Tab")
        s.type("6.25")
        s.keys("Tab")
        s.wait_for("Enter your FEDERAL sales tax in percent.")
        s.keys("End")
        s.wait_for(BANNER)

    def add_part(self, s, number, description, on_hand, reorder, cost, retail, last=False):
        add_new_part(s, number, "A1", description, on_hand, reorder, "", "", cost, "", retail,
                     last=last)

    def sell(self, s, lines):
        s.keys("S")
        for i, (number, description, qty) in enumerate(lines):
            s.wait_for(f"Transaction # {i + 1}")
            s.type(number)
            s.keys("Tab")
            s.wait_for(description)
            s.send_bytes(qty.encode())  # a return's "-1" would be an option to tmux
            s.keys("Tab", "C-y")
            s.type("r")
            s.keys("Tab", "End")
            s.wait_for('"P"=Process Parts')
            s.keys("P" if i == len(lines) - 1 else "M")
        s.wait_for("Receipt/Invoice waiting to print.")
        s.keys("F5")
        s.wait_for("Header Information")
        s.keys("End")
        s.wait_for("Did the receipt print OK")
        s.keys("Y")
        s.wait_for(BANNER)
        s.wait_gone("Receipt/Invoice waiting to print.")

    def on_hand(self, s, number, description):
        s.keys("S")
        s.wait_for("Transaction # 1")
        s.type(number)
        s.keys("Tab")
        s.wait_for(description)
        row = [l for l in s.screen().split("\n") if "Quantity Available:" in l][0]
        s.keys("Esc")
        s.wait_for("Enter the full part number")
        s.wait_gone(description)
        s.keys("Esc")
        s.wait_for(BANNER)
        return int(row.split("[")[1].split("]")[0])

    def test_counter_sales_with_receipts_lists_and_a_restart(self):
        with Session(BINARY, self.data, name=f"i15-counter-{os.getpid()}") as s:
            answer_first_start(s, "1000")
            s.keys("O")
            s.wait_for(BANNER)
            self.receipt_settings(s)
            s.keys("A")
            s.wait_for("Add/Edit Parts & Supplies")
            self.add_part(s, "1-OF7", "OIL FILTER", "6", "5", "1.50", "4.50")
            self.add_part(s, "1-AF2", "AIR FILTER", "8", "1", "3.00", "9.00")
            self.add_part(s, "2-BP12", "BRAKE PADS", "10", "2", "7.00", "15.00", last=True)
            s.wait_for(BANNER)

            self.sell(s, [("1-of7", "OIL FILTER", "1"), ("1-af2", "AIR FILTER", "2"),
                          ("2-bp12", "BRAKE PADS", "2")])
            receipt = self.printed()
            self.assertIn("MAIN STREET AUTO", receipt)
            self.assertIn(" 5001\r\n", receipt)
            self.assertIn("   1   1-OF7                OIL FILTER                      4.50"
                          "     4.50\r\n", receipt)
            self.assertIn("SubTotal:      52.50\r\n", receipt)
            self.assertIn("Local Tax:          3.28\r\n", receipt)  # 52.50 x 6.25 % = 3.28125
            self.assertIn("Total:             55.78\r\n", receipt)
            self.assertEqual(index_keys(os.path.join(self.data, "REORDER1"), 1), ["1-OF7"])

            # The reorder list and the inventory of class 1 on the printer.
            s.keys("R")
            s.wait_for("Send output to PRINTER (Y/N)?")
            s.keys("Y")
            s.wait_for(BANNER)
            self.assertIn("1-OF7                 OIL FILTER                   5           ",
                          self.printed())
            s.keys("I")
            s.wait_for("Print Selection Screen")
            s.keys("Enter")
            s.wait_for(BANNER)
            listing = self.printed()
            self.assertIn("  INVENTORY PRINT-OUT  ******* FILTERS *******\r\n", listing)
            self.assertIn("-----------------    Total=$    25.50\r\n", listing)  # 5x1.5 + 6x3
            s.keys("Q")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

        # A restart asks nothing: the settings and invoice number files are there.
        with Session(BINARY, self.data, name=f"i15-counter2-{os.getpid()}") as s:
            s.wait_for(MENU_READY, timeout=20)
            self.assertNotIn("PUSH ANY KEY", s.screen())
            s.keys("O")
            s.wait_for(BANNER)
            before = len(self.printed())
            self.sell(s, [("2-bp12", "BRAKE PADS", "1")])
            second = self.printed()[before:]
            self.assertIn(" 5002\r\n", second)
            self.assertEqual(self.on_hand(s, "2-bp12", "BRAKE PADS"), 7)
            self.assertEqual(self.on_hand(s, "1-of7", "OIL FILTER"), 5)
            s.keys("Q")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.data, "INVNUM.QVX"), "rb") as f:
            self.assertEqual(f.read(), b"5003\r\n")
        for table in ("PARTS1", "REORDER1"):
            check = files_tool("check", os.path.join(self.data, table))
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


if __name__ == "__main__":
    unittest.main()
