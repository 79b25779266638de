"""A shop's parts list loaded with `ferrolin-files parts-import` while the parts counter sells
from the same parts file: a supplier's list of 500 lines with a few bad ones, then its prices
again and again, while the counter sells a part the list also names. The counter never waits
for the import, the stock is right, the imported parts are at the counter at once, and the
files stay sound."""
import os
import threading
import unittest

import test_counter as counter
from harness import MENU_READY, Session, files_tool
from test_recovery import set_up_shop

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])
HEADER = ("part_number,description,location,on_hand,reorder_level,stock_alert,discount,cost,"
          "wholesale,retail")
BAD = {  # line number in the file: (line, what the report says)
    52: ("19-S9999,WRONG CLASS,,1,,,,,,",
         'refused: part_number: "19-S9999": no class prefix 1- to 16- in front of the number'),
    142: (b"4-S9998,Bremsbel\xe4ge,,1,,,,,,".decode("latin-1"),
          "refused: description: not UTF-8 text (save the file as CSV in UTF-8)"),
    232: ("4-S9997,FILTER,,ten,,,,,,",
          'refused: on_hand: "ten": Invalid number format. (a whole number from -32768 to '
          '32767)'),
    322: ('4-S9996,5/8" HOSE,,1,,,,,,',
          "refused: the quotes of the line do not pair up (a quote inside a field must be "
          "doubled, and the field put in quotes)"),
    412: ("1-of7,OIL FILTER FROM THE SUPPLIER,,99,,,,,,", "skipped: 1-OF7 is already on file"),
}


def supplier_list():
    """495 good lines and the five of BAD at their places, as bytes (one line Latin-1)."""
    good = [f"{i % 16 + 1}-S{i:04d},BRAKE PAD {i},B{i % 40},{i % 30},{i % 7 - 1},,,"
            f"{1 + i % 90}.25,{2 + i % 90}.50,{3 + i % 90}.75" for i in range(495)]
    lines = [HEADER]
    for n in range(2, 502):
        lines.append(BAD[n][0] if n in BAD else good.pop(0))
    text = "\n".join(lines) + "\n"
    return text.encode("latin-1")


def price_list(cents):
    lines = ["part_number,cost,retail"]
    lines += [f"{i % 16 + 1}-S{i:04d},1.{cents:02d},9.{cents:02d}" for i in range(495)]
    return "\n".join(lines) + "\n"


class PartsListBesideAStation(unittest.TestCase):
    def setUp(self):
        self.data = set_up_shop(self)

    def file(self, name, content):
        path = os.path.join(self.data, name)
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
        return path

    def test_a_suppliers_list_imported_while_the_counter_sells(self):
        s = Session(BINARY, self.data, name=f"ferrolin-e2e-csv-counter-{os.getpid()}")
        self.addCleanup(s.close)
        s.wait_for(MENU_READY, timeout=20)
        s.keys("O")
        s.wait_for(counter.BANNER)
        counter.CounterInATerminal.receipt_settings(self, s)
        s.keys("A")
        s.wait_for("Add/Edit Parts & Supplies")
        counter.CounterInATerminal.add_part(self, s, "1-OF7", "OIL FILTER", "20", "5", "1.50",
                                            "4.50", last=True)
        s.wait_for(counter.BANNER)

        supplier = self.file("supplier.csv", supplier_list())
        prices = [self.file(f"prices{c}.csv", price_list(c)) for c in (10, 20)]
        runs = []
        stop = threading.Event()

        def import_meanwhile():
            runs.append(files_tool("parts-import", self.data, supplier))
            while not stop.is_set():
                runs.append(files_tool("parts-import", self.data, prices[len(runs) % 2],
                                       "--update"))

        worker = threading.Thread(target=import_meanwhile)
        worker.start()
        try:
            for qty in ("2", "1", "3"):
                counter.CounterInATerminal.sell(self, s, [("1-of7", "OIL FILTER", qty)])
                self.assertNotIn("locked", s.screen())
        finally:
            stop.set()
            worker.join()

        first = runs[0]
        self.assertEqual(first.returncode, 1, first.stderr)
        report = first.stderr.splitlines()
        self.assertEqual(report, [f"line {n}: {said}" for n, (_, said) in sorted(BAD.items())] +
                         ["parts-import: 500 line(s) read, 495 added, 0 updated, 1 skipped, "
                          "4 refused"])
        self.assertGreater(len(runs), 2)
        for r in runs[1:]:
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("parts-import: 495 line(s) read, 0 added, 495 updated", r.stderr)

        # The counter's sales and the import's parts, both in the files.
        self.assertEqual(counter.CounterInATerminal.on_hand(self, s, "1-of7", "OIL FILTER"), 14)
        self.assertEqual(counter.CounterInATerminal.on_hand(self, s, "7-S0006", "BRAKE PAD 6"),
                         6)
        exported = files_tool("parts-export", self.data)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        rows = exported.stdout.splitlines()
        self.assertEqual(len(rows), 1 + 496)
        self.assertIn("1-OF7,OIL FILTER,A1,14,5,-1,0.0,1.50,0.00,4.50", rows)
        cents = (10, 20)[(len(runs) - 1) % 2]  # the price list of the last run
        self.assertIn(f"7-S0006,BRAKE PAD 6,B6,6,5,-1,0.0,1.{cents},8.50,9.{cents}", rows)
        s.keys("Esc")
        s.wait_for(MENU_READY)
        s.keys("Q")
        self.assertEqual(s.wait_exit(), 0)
        for base in ("PARTS1", "REORDER1"):
            out = files_tool("check", os.path.join(self.data, base))
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)


if __name__ == "__main__":
    unittest.main()
