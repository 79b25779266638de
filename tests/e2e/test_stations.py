"""Two stations on one data directory, as a shop runs them: the service desk and the parts
counter each at a terminal. Each sees the other's work at once; the same repair order
changed at both keeps the first store and refuses the second with its message; a repair
order deleted while the other station edits it; the same part sold at both leaves the stock
right; a station that dies leaves nothing locked; RO numbers never handed out twice."""
import os
import shutil
import signal
import tempfile
import unittest

import test_counter as counter
from harness import MENU_READY, Session, answer_first_start, files_tool, index_keys
from test_recovery import program_pid, shop_small_files

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])
MAIN_LEGEND = "Push:<F4>=Print Mechanics Order;<F6>=Print Repair Order;<END>=Store;<ESC>=Abort"
SEARCH_LEGEND = "Push \"END\" to start your search"
CHANGED = "The record has been changed by someone else since you accessed it."
DELETED = "The record has been deleted by someone else since you accessed it."


class TwoStations(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-stations-")
        self.addCleanup(shutil.rmtree, self.data, True)
        shop_small_files(self.data)
        with Session(BINARY, self.data, name=f"ferrolin-e2e-two-setup-{os.getpid()}") as s:
            answer_first_start(s, "1000")
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def station(self, letter):
        s = Session(BINARY, self.data, name=f"ferrolin-e2e-two-{letter}-{os.getpid()}")
        self.addCleanup(s.close)
        s.wait_for(MENU_READY, timeout=20)
        return s

    def check_files(self):
        for base in ("RO_File", "RO_Nfile", "PARTS1", "REORDER1"):
            path = os.path.join(self.data, base)
            if not os.path.exists(path + ".DAT"):
                continue
            out = files_tool("check", path)
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def write_up(self, s, vin, name):
        s.keys("C")
        s.wait_for(MAIN_LEGEND)
        number = s.row(3).split("RO Number   [")[1][:6].strip()
        s.type(vin)
        s.keys(*["Tab"] * 8)
        s.wait_for("Enter Last Name")
        s.type(name)
        s.keys("Tab", "End")
        s.wait_for(MENU_READY)
        return number

    def open_for_edit(self, s, number):
        s.keys("E")
        s.wait_for(SEARCH_LEGEND)
        s.type(number)
        s.keys("End")
        s.wait_for(MAIN_LEGEND)

    def system_info(self, s, station):
        s.keys("M")
        s.wait_for("Tax Constants & Standard Pricing")
        s.keys("M")
        s.wait_for(f"Station:{station} (Network operation only)")
        s.keys("Esc")
        s.wait_for(MENU_READY)

    def change_last_name(self, s, name):
        s.keys(*["Tab"] * 8)
        s.wait_for("Enter Last Name")
        s.keys("C-y")
        s.type(name)
        s.keys("Tab", "End")

    def test_station_numbers_and_each_others_repair_orders_at_once(self):
        desk, second = self.station("desk"), self.station("second")
        for s, n in ((desk, 1), (second, 2)):
            self.system_info(s, n)
        # Numbers taken at both desks in turn: each new order gets the next one.
        taken = [self.write_up(desk, "vin-a1", "Adams"), self.write_up(second, "vin-b1", "Brown"),
                 self.write_up(desk, "vin-a2", "Clark"), self.write_up(second, "vin-b2", "Davis")]
        self.assertEqual(taken, ["1001", "1002", "1003", "1004"])
        # The desk finds the second desk's order at once.
        self.open_for_edit(desk, "1004")
        self.assertIn("Last Name  [Davis", desk.screen())
        desk.keys("Esc")
        desk.wait_for(MENU_READY)
        self.check_files()

    def test_same_repair_order_changed_at_both_keeps_the_first_store(self):
        desk, second = self.station("desk"), self.station("second")
        number = self.write_up(desk, "1hgcm82633a004352", "Smith")
        self.open_for_edit(desk, number)
        self.open_for_edit(second, number)
        self.change_last_name(desk, "Jones")
        desk.wait_for(MENU_READY)
        self.change_last_name(second, "Brown")
        second.wait_for(CHANGED)
        self.assertEqual(index_keys(os.path.join(self.data, "RO_File"), 2), ["JONES"])
        second.keys("x")
        # The second desk now has the stored order in front of it.
        self.check_files()

    def test_repair_order_deleted_while_the_other_station_edits_it(self):
        desk, second = self.station("desk"), self.station("second")
        number = self.write_up(desk, "vin-del", "Miller")
        self.open_for_edit(second, number)
        desk.keys("R")
        desk.wait_for(SEARCH_LEGEND)
        desk.type(number)
        desk.keys("End")
        desk.wait_for("Should the record really be deleted? -Y/N")
        desk.keys("y")
        desk.wait_for(SEARCH_LEGEND)
        desk.keys("Esc")
        desk.wait_for(MENU_READY)
        self.change_last_name(second, "Moore")
        second.wait_for(DELETED)
        second.keys("x")
        self.assertEqual(index_keys(os.path.join(self.data, "RO_File"), 1), [])
        self.check_files()

    def test_a_station_killed_in_the_middle_leaves_nothing_locked(self):
        desk, second = self.station("desk"), self.station("second")
        number = self.write_up(desk, "vin-kill", "Young")
        self.open_for_edit(desk, number)
        os.kill(program_pid(desk), signal.SIGKILL)
        self.open_for_edit(second, number)
        self.change_last_name(second, "Baker")
        second.wait_for(MENU_READY)
        self.assertEqual(index_keys(os.path.join(self.data, "RO_File"), 2), ["BAKER"])
        # A third program takes the number the dead one gave back.
        third = self.station("third")
        self.system_info(third, 1)
        self.check_files()

    def tax_screen(self, s):
        s.keys("M")
        s.wait_for("Tax Constants & Standard Pricing")
        s.keys("T")
        s.wait_for("Miscellaneous Data & Tax Assignments Screen")

    def test_tax_rates_saved_at_one_desk_and_a_save_over_them_refused(self):
        desk, second = self.station("desk"), self.station("second")
        self.tax_screen(desk)
        self.tax_screen(second)
        desk.type("6.5")
        desk.keys("Tab", "End")
        desk.wait_for(MENU_READY)
        # The second desk had the old rates on its screen: its save is refused, not lost
        # over the desk's, and it is told.
        second.type("7")
        second.keys("Tab", "End")
        second.wait_for("Changed at another station meanwhile: NOT saved.")
        second.wait_for(MENU_READY)
        self.tax_screen(second)
        second.wait_for("[6.500 ]")  # the desk's rate, read again
        second.keys("Esc")
        second.wait_for(MENU_READY)
        self.check_files()

    def test_same_part_sold_at_both_counters(self):
        desk, counter_s = self.station("desk"), self.station("counter")
        for s in (desk, counter_s):
            s.keys("O")
            s.wait_for(counter.BANNER)
        counter.CounterInATerminal.receipt_settings(self, desk)
        desk.keys("A")
        desk.wait_for("Add/Edit Parts & Supplies")
        counter.CounterInATerminal.add_part(self, desk, "1-OF7", "OIL FILTER", "6", "5", "1.50",
                                            "4.50", last=True)
        desk.wait_for(counter.BANNER)
        # Both counters have the part in front of them, then both sell it.
        for s in (desk, counter_s):
            s.keys("S")
            s.wait_for("Transaction # 1")
            s.type("1-of7")
            s.keys("Tab")
            s.wait_for("OIL FILTER")
        for s, qty in ((desk, "1"), (counter_s, "2")):
            s.type(qty)
            s.keys("Tab", "C-y")
            s.type("r")
            s.keys("Tab", "End")
        for s in (desk, counter_s):
            s.wait_for('"P"=Process Parts')
        for s in (desk, counter_s):
            s.keys("P")
            s.wait_for("Receipt/Invoice waiting to print.")
            s.keys("F5")
            s.wait_for("Header Information")
            s.keys("End")
            s.wait_for("Did the receipt print OK")
            s.keys("Y")
            s.wait_for(counter.BANNER)
        self.assertEqual(counter.CounterInATerminal.on_hand(self, desk, "1-of7", "OIL FILTER"),
                         3)
        # Two receipts, two invoice numbers.
        with open(os.path.join(self.data, "INVNUM.QVX")) as f:
            self.assertEqual(f.read().strip(), "5003")
        self.check_files()



class FirstStartAtTwoStations(unittest.TestCase):
    """Two programs switched on at once on an empty data directory: the first sets up the
    files; one started while it does so is told and ends, creating nothing."""

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-first-start-")
        self.addCleanup(shutil.rmtree, self.data, True)
        shop_small_files(self.data)

    def session(self, letter):
        s = Session(BINARY, self.data, name=f"ferrolin-e2e-two-first-{letter}-{os.getpid()}")
        self.addCleanup(s.close)
        return s

    def assert_told(self, s):
        self.assertEqual(s.wait_exit(timeout=15), 2)
        shown = "".join(s.screen().split("\n"))  # the line wraps at the pane's edge
        self.assertIn(f"ferrolin: another station is setting up the data files in {self.data};"
                      " start again when it has finished", shown)

    def test_one_sets_up_the_files_and_the_other_is_told(self):
        first = self.session("a")
        first.wait_for("Parts file does not exist. Create new one? -Y/N", timeout=20)
        self.assert_told(self.session("b"))
        self.assertFalse(os.path.exists(os.path.join(self.data, "PARTS1.DAT")))
        # Again while the first station asks for the starting RO number: the number file is
        # there, its record not yet.
        while "Enter Beginning RO #" not in first.screen():
            s = first.wait_for("Create new one? -Y/N")
            first.keys("Y")
            first.wait_change(s)
        self.assert_told(self.session("c"))
        self.assertEqual(os.path.getsize(os.path.join(self.data, "RO_Nfile.DAT")), 270)
        answer_first_start(first, "1000")
        # Started again now, a second station asks nothing and counts on from the first.
        second = self.session("d")
        second.wait_for(MENU_READY, timeout=20)
        TwoStations.write_up(self, first, "vin-a", "Adams")
        self.assertEqual(TwoStations.write_up(self, second, "vin-b", "Brown"), "1002")
        for s in (first, second):
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        TwoStations.check_files(self)

if __name__ == "__main__":
    unittest.main()
