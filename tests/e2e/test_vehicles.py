"""A vehicle's history in a terminal: a car written up three times, its history called up with
F9 from a fourth order (newest first, an order shown, the list printed to a PDF printer), a
mistyped VIN flagged and stored all the same, and the file tool listing the same history."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import MENU_READY, Session, answer_first_start, files_tool

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

VIN = "1FACP45EXLF192944"
MISTYPED = "1FBNE3BE1CDB23596"
LABOR_FIELD_TABS = 23  # from the VIN to the Labor Description field


class VehicleHistoryInATerminal(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-vehicle-")
        self.addCleanup(shutil.rmtree, self.data, True)
        self.pdf = os.path.join(self.data, "printouts")
        os.mkdir(self.pdf)

    def write_up(self, s, vin, mileage, labor):
        s.keys("C")
        s.wait_for("CREATE New Repair Order Screen")
        s.type(vin)
        s.keys("Tab")
        s.type(mileage)
        for _ in range(LABOR_FIELD_TABS - 1):
            s.keys("Tab")
        s.wait_for("Press <Enter> to display  the Labor Description screen")
        s.keys("Enter")
        s.wait_for("Line: 1  Enter the Labor Procedure.")
        s.type(labor)
        s.keys("Tab")
        s.type("80")
        s.keys("Tab", "End")
        s.wait_for("Enter the Sublet Repairs")
        s.keys("End")
        s.wait_for(MENU_READY)

    def test_three_visits_listed_newest_first_shown_printed_and_a_mistyped_vin_kept(self):
        with Session(BINARY, self.data, args=["--lpt1", "pdf:" + self.pdf]) as s:
            answer_first_start(s)
            for mileage, labor in (("10000", "Oil change"), ("20000", "Front brakes"),
                                   ("30000", "Timing belt")):
                self.write_up(s, VIN.lower(), mileage, labor)

            # The fourth visit: the VIN is read as it is left.
            s.keys("C")
            s.wait_for("CREATE New Repair Order Screen")
            s.type(VIN)
            s.keys("Tab")
            s.wait_for("VIN: 1990 Ford - FORD MOTOR COMPANY, UNITED STATES (USA)")
            self.assertIn("Year  [90] Make/Model  [Ford                  ]", s.row(5))

            s.keys("F9")
            screen = s.wait_for("Vehicle History")
            rows = [s.row(n) for n in range(4, 8)]
            self.assertIn("RO #    Due Date  Mileage       Total  Labor", rows[0])
            for row, (number, mileage, labor) in zip(rows[1:], (("1003", "30000", "Timing belt"),
                                                               ("1002", "20000", "Front brakes"),
                                                               ("1001", "10000", "Oil change"))):
                self.assertRegex(row, rf"{number}\s+{mileage}\s+\$80\.00\s+{labor}")
            self.assertIn("<P>=Print", screen)

            s.keys("Down", "Enter")
            s.wait_for("Push any key to go back to the history.")
            self.assertIn("RO Number: 1002", s.row(3))
            s.keys("x")
            s.wait_for("<P>=Print")
            s.keys("P")
            s.wait_for("<P>=Print")
            s.keys("Esc")
            s.wait_gone("Vehicle History")
            self.assertIn("[1004  ]", s.row(3))

            # A mistyped VIN is flagged when the cursor leaves it, and stored as typed.
            s.keys("BTab", "C-y")
            s.type(MISTYPED)
            s.keys("Tab")
            s.wait_for("VIN check digit is 1, it should be X: please check the VIN.")
            s.keys("x")
            s.wait_for("Enter the Mileage")
            s.keys("End")
            s.wait_for(MENU_READY)

        printouts = [f for f in os.listdir(self.pdf) if f.endswith(".pdf")]
        self.assertEqual(len(printouts), 1, printouts)
        self.assertTrue(printouts[0].startswith("vehicle-history-" + VIN + "-"), printouts)
        text = subprocess.run(["pdftotext", "-layout", os.path.join(self.pdf, printouts[0]), "-"],
                              capture_output=True, text=True, check=True).stdout
        self.assertIn("Vehicle History    VIN " + VIN, text)
        self.assertLess(text.index("Timing belt"), text.index("Oil change"))

        out = files_tool("history", self.data, VIN)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual([l.split()[0] for l in out.stdout.splitlines()], ["1003", "1002", "1001"])
        out = files_tool("history", self.data, MISTYPED)
        self.assertEqual([l.split()[0] for l in out.stdout.splitlines()], ["1004"])
        self.assertEqual(files_tool("history", self.data).returncode, 2)
        missing = files_tool("history", os.path.join(self.data, "nowhere"), VIN)
        self.assertEqual(missing.returncode, 2)
        self.assertIn("No such file or directory", missing.stderr)


if __name__ == "__main__":
    unittest.main()
