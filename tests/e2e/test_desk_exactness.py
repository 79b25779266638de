"""What a shop types and prints all day, exactly: the first start asks for a key after the
starting number, a letter outside the code page is typed as its nearest letter, a quantity
takes no point, a wide charge is printed whole, and an Esc pressed while the erased-items
list starts stops it before the log is emptied."""
import os
import time
import unittest

from harness import MENU_READY, Session, add_new_part, fresh_dir, index_keys

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

BANNER = ">>>>   Brannock Gearlock(tm)   <<<<"


class DeskExactness(unittest.TestCase):
    def setUp(self):
        self.data = fresh_dir(self, "ferrolin-e2e-exact-")

    def first_start(self, s):
        """Every question and notice of a first start; the starting number 1000."""
        while True:
            screen = s.screen()
            if "Create new one? -Y/N" in screen:
                s.keys("Y")
                s.wait_change(screen)
            elif "Enter Beginning RO #" in screen:
                break
            elif "PUSH ANY KEY" in screen:
                s.keys("x")
                s.wait_change(screen)
            else:
                time.sleep(0.05)
        s.keys("Del")
        s.type("1000")
        s.keys("End")
        # The number stands; the bottom row says a key is wanted.
        s.wait_for("Push any key to continue.")
        self.assertEqual(s.row(25).rstrip(), "Push any key to continue.")
        self.assertIn("Enter Beginning RO #----------    1000", s.row(8))
        s.keys("x")
        s.wait_for(MENU_READY)

    def test_a_desk_day(self):
        with Session(BINARY, self.data, name=f"i25-exact-{os.getpid()}") as s:
            self.first_start(s)

            # A new order: the last name typed with a letter outside the code page, a parts
            # line of 1.5 (the point is refused) at $999.99.
            s.keys("C")
            s.wait_for("CREATE New Repair Order Screen")
            s.type("1hgcm")
            for _ in range(8):
                s.keys("Tab")
            s.type("Ølsen")
            s.keys("Tab")
            s.wait_for("[Olsen               ]")
            for _ in range(12):
                s.keys("Tab")
            s.wait_for("Press <Enter> to display the parts entry screen.")
            s.keys("Enter")
            s.wait_for("Line: 1 Enter the Quantity")
            s.type("1.5")
            s.keys("Tab")
            s.type("5-PAD")
            s.keys("Tab", "Tab")
            s.type("999.99")
            s.keys("Tab", "End")
            s.wait_for("$14,999.85")
            s.keys("End")
            s.wait_for(MENU_READY)
            self.assertEqual(index_keys(os.path.join(self.data, "RO_File"), 2), ["OLSEN"])

            # Printed for the customer: the $14,999.85 parts line whole, the business phone
            # not entered as its ten blanks.
            s.keys("E")
            s.wait_for("EDIT/CHANGE an Existing Repair Order")
            s.type("1001")
            s.keys("End")
            s.wait_for("[1HGCM")
            s.keys("F6")
            s.wait_for(MENU_READY)
            with open(os.path.join(self.data, "LPT1.PRN"), "rb") as f:
                printed = f.read().decode("cp437")
            self.assertIn("  15 " + "5-PAD ".ljust(21) + "$14999.85", printed)
            self.assertIn("TOTAL DUE: $14999.85", printed)
            self.assertIn("Home Ph:   Bus. Ph: " + " " * 10 + "  Ext.", printed)
            self.assertNotIn("*", printed.split("TOTAL DUE")[1].split("\r\n")[0])

            # Two parts deleted; an Esc at once when the erased-items list starts stops it and
            # the log keeps both.
            s.keys("O")
            s.wait_for(BANNER)
            s.keys("A")
            add_new_part(s, "3-PAD", "", "BRAKE PAD", last=False)
            add_new_part(s, "3-ROTOR", "", "ROTOR", last=True)
            s.wait_for(BANNER)
            for number, more in (("3-pad", "M"), ("3-rotor", "E")):
                if more == "M":
                    s.keys("D")
                s.wait_for("**  DELETE Parts & Supplies  **")
                s.type(number)
                s.keys("Enter")
                s.wait_for("OPTIONS- Push:")
                s.keys(more)
                s.wait_for("**  >> Data Record DELETED  <<  **")
            s.wait_for(BANNER)
            log = os.path.join(self.data, "Deleted.dat")
            self.assertEqual(os.path.getsize(log), 2 * 236)
            s.keys("E")
            s.keys("Esc")
            s.wait_for("All deleted items have been sent to the printer.  Push any key...")
            self.assertEqual(os.path.getsize(log), 2 * 236)
            s.keys("x")
            s.wait_for(BANNER)
            # Printed to its end, the list empties the log.
            s.keys("E")
            s.wait_for("All deleted items have been sent to the printer.  Push any key...")
            self.assertEqual(os.path.getsize(log), 0)
            s.keys("x")
            s.wait_for(BANNER)
            s.keys("Q")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
