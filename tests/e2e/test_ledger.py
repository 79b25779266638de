"""A month of a small shop's books, with the days moved by libfaketime: a repair order
billed, printed again unchanged, changed and printed again; counter sales, one of them a
return. Then the reports read on the screen and printed as a PDF, the month exported as CSV
(read back with the csv module and held against the printed bills) and as IIF (checked block
by block), and a second IIF export of the same entries refused."""
import csv
import io
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from decimal import Decimal

import test_counter
import test_printing
from harness import MENU_READY, Session, answer_first_start, files_tool, index_keys

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])
MAIN_LEGEND = test_printing.MAIN_LEGEND
SEARCH_LEGEND = test_printing.SEARCH_LEGEND
BANNER = test_counter.BANNER


def iif_faults(text):
    """The import format's layout: the three header rows, then TRNS, SPL... and ENDTRNS per
    transaction, tab-separated with CR LF, each transaction's AMOUNT adding up to zero."""
    faults, blocks, columns, total = [], 0, {}, None
    for n, line in enumerate(text.split("\r\n")[:-1], 1):
        fields = line.split("\t")
        tag = fields[0]
        if tag.startswith("!"):
            columns[tag[1:]] = fields
        elif tag in ("TRNS", "SPL"):
            if len(fields) != len(columns.get(tag, ())):
                faults.append(f"line {n}: {len(fields)} fields")
            if (tag == "TRNS") != (total is None):
                faults.append(f"line {n}: {tag} out of place")
            amount = Decimal(fields[columns[tag].index("AMOUNT")])
            total = amount if tag == "TRNS" else total + amount
        elif tag == "ENDTRNS":
            if total != 0:
                faults.append(f"line {n}: the transaction adds up to {total}")
            total = None
            blocks += 1
        else:
            faults.append(f"line {n}: {tag}")
    return faults, blocks


class AMonthOfASmallShop(unittest.TestCase):
    def setUp(self):
        if not shutil.which("faketime"):
            self.skipTest("libfaketime (the faketime package) is not installed")
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-ledger-")
        self.addCleanup(shutil.rmtree, self.data, True)
        test_printing.shop_files(self.data)
        self.pdf = os.path.join(self.data, "pdf")
        os.mkdir(self.pdf)

    def path(self, *names):
        return os.path.join(self.data, *names)

    def printed(self):
        with open(self.path("LPT1.PRN"), "rb") as f:
            return f.read().decode("cp437")

    def day(self, when, *args):
        env = {"ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0",
               "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
        return Session(BINARY, self.data, args=args, env=env, prefix=("faketime", when),
                       name=f"ledger-e2e-{os.getpid()}")

    def fields(self, s, *values):
        for v in values:
            if v:
                s.type(v)
            s.keys("Tab")

    def wait_file(self, directory, prefix, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(n.startswith(prefix) for n in os.listdir(directory)):
                time.sleep(0.3)  # the list is drawn again once the file is written
                return
            time.sleep(0.05)
        self.fail(f"no {prefix}... in {directory}")

    def menu(self, s):
        s.wait_for(MENU_READY)
        s.wait_for("Repair Order & Inventory Database System")

    def quit(self, s):
        s.keys("Q")
        self.assertEqual(s.wait_exit(), 0)

    def taxes(self, s):
        """6.5 % state tax on parts, 5 % on labor."""
        s.keys("M", "T")
        s.wait_for("Enter your state`s tax on PARTS")
        s.type("6.5")
        s.keys("Tab", "Tab")
        s.type("5")
        s.keys("Tab", "End")
        self.menu(s)

    def print_customer_ro(self, s):
        s.keys("E")
        s.wait_for(SEARCH_LEGEND)
        s.type("1001")
        s.keys("End")
        s.wait_for(MAIN_LEGEND)
        s.wait_for("[CUSTOMER WAITING")
        s.keys("F6")
        self.menu(s)

    def test_a_month_of_bills_in_the_reports_and_the_export(self):
        # 2 December: the shop sets up, writes up a car and bills it.
        with self.day("2026-12-02 09:00:00") as s:
            answer_first_start(s, "1000")
            self.assertTrue(os.path.exists(self.path("LEDGER1.DAT")))
            s.keys("O")
            s.wait_for(BANNER)
            test_counter.CounterInATerminal.receipt_settings(self, s)
            s.keys("Q")
            self.menu(s)
            test_printing.PrintingInATerminal.write_up(self, s)  # before any tax: $303.15
            s.keys("End")
            self.menu(s)
            # The taxes come in now; the order is billed with them when it prints: 168.15
            # parts and oil at 6.5 %, 135.00 labor at 5 %.
            self.taxes(s)
            self.print_customer_ro(s)
            self.quit(s)
        # 3 December: printed again for the customer, unchanged.
        with self.day("2026-12-03 10:00:00") as s:
            self.menu(s)
            self.print_customer_ro(s)
            self.quit(s)
        # 5 December: an alignment added; the spooler of the day fails, so the printout did
        # not print: nothing is billed and the operator is told ...
        failing = self.path("failing.sh")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\ncat > /dev/null\nexit 3\n")
        os.chmod(failing, 0o755)
        with self.day("2026-12-05 14:00:00", "--lpt1", f"|{failing}") as s:
            self.menu(s)
            s.keys("L")
            s.wait_for(SEARCH_LEGEND)
            s.type("1001")
            s.keys("End")
            s.wait_for("Press <Enter> to display  the Labor Description screen")
            s.keys("Enter")
            s.wait_for("Line: 1  Enter the Labor Procedure.")
            s.keys("Tab", "Tab", "Tab", "Tab")
            s.wait_for("Line: 3  Enter the Labor Procedure.")
            self.fields(s, "ALIGN FRONT END", "60")
            s.keys("End")
            s.wait_for("Enter the Sublet Repairs")
            s.wait_for("Total ........................... [   $383.83]")
            s.keys("F6")
            s.wait_for("The customer RO did not print whole: no parts left the stock. PUSH ANY "
                       "KEY.")
            s.keys("x")
            self.menu(s)
            self.quit(s)
        self.assertEqual(index_keys(self.path("LEDGER1"), 1), ["R       10010000"])
        # ... and the next print request, on a printer that works, bills the change.
        with self.day("2026-12-05 14:10:00") as s:
            self.menu(s)
            s.keys("E")
            s.wait_for(SEARCH_LEGEND)
            s.type("1001")
            s.keys("End")
            s.wait_for("Total ........................... [   $383.83]")  # the change was kept
            s.keys("F6")
            self.menu(s)
            self.quit(s)
        self.assertEqual(index_keys(self.path("LEDGER1"), 1),
                         ["R       10010000", "R       10010001"])
        # 6 December: two oil filters over the counter, and one brought back.
        with self.day("2026-12-06 11:00:00") as s:
            self.menu(s)
            s.keys("O")
            s.wait_for(BANNER)
            s.keys("A")
            s.wait_for("Add/Edit Parts & Supplies")
            test_counter.CounterInATerminal.add_part(self, s, "1-OF7", "OIL FILTER", "6", "2",
                                                     "1.50", "4.50", last=True)
            s.wait_for(BANNER)
            sell = test_counter.CounterInATerminal.sell
            sell(self, s, [("1-of7", "OIL FILTER", "2")])
            sell(self, s, [("1-of7", "OIL FILTER", "-1")])
            s.keys("Q")
            self.menu(s)
            self.quit(s)

        text = self.printed()
        totals_due = [line.split("TOTAL DUE:")[1].strip() for line in text.split("\r\n")
                      if "TOTAL DUE:" in line]
        # Two copies of each of the three print requests.
        self.assertEqual(totals_due, ["$320.83"] * 4 + ["$383.83"] * 2)
        receipt_totals = [line.split()[-1] for line in text.split("\r\n")
                          if line.strip().startswith("Total:")]
        self.assertEqual(receipt_totals, ["9.56", "-4.78"])  # 9.00 and -4.50 at 6.25 %

        # The reports on the screen, then on the PDF printer.
        with self.day("2026-12-07 08:00:00", "--lpt1", f"pdf:{self.pdf}") as s:
            self.menu(s)
            s.keys("M", "R")
            s.wait_for("[12/01/2026]")
            s.keys("End")
            s.wait_for("Reports for 12/01/2026 to 12/31/2026")
            screen = s.screen()
            self.assertIn("12/02/2026       1     303.15        0       0.00      17.68      320.83",
                          screen)
            self.assertIn("12/05/2026       0      60.00        0       0.00       3.00       63.00",
                          screen)
            self.assertIn("12/06/2026       0       0.00        2       4.50       0.28        4.78",
                          screen)
            self.assertIn("Period           1     363.15        2       4.50      20.96      388.61",
                          screen)
            s.keys(*["Down"] * 8)
            s.wait_for("Line 9 of")
            s.wait_for("State    Labor                 5.000%     195.00       0.00       9.75")
            s.keys("F4")
            s.wait_for("Line 9 of")
            self.wait_file(self.pdf, "reports-20261201-20261231-")
            s.keys("Esc")
            s.wait_for("[12/01/2026]")
            s.keys("Esc")
            self.menu(s)
            self.quit(s)
        pdfs = [n for n in os.listdir(self.pdf) if n.startswith("reports-20261201-20261231-")]
        self.assertEqual(len(pdfs), 1, os.listdir(self.pdf))
        pdftext = shutil.which("pdftotext")
        if pdftext:
            out = subprocess.run([pdftext, "-layout", os.path.join(self.pdf, pdfs[0]), "-"],
                                 capture_output=True, text=True).stdout
            self.assertIn("PARTS MARGIN", out)
            self.assertIn("MAIN STREET AUTO", out)  # the company name heads each page
            self.assertEqual(out.count("\f"), 4)

        # The month for the accountant: CSV ...
        month = ["--from", "2026-12-01", "--to", "2026-12-31"]
        r = files_tool("export", self.data, *month)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = list(csv.DictReader(io.StringIO(r.stdout, newline="")))
        self.assertEqual([(row["kind"], row["number"], row["billed"]) for row in rows],
                         [("ro", "1001", "2026-12-02"), ("ro-adjust", "1001", "2026-12-05"),
                          ("receipt", "5001", "2026-12-06"), ("receipt", "5002", "2026-12-06")])
        # ... whose amounts are the bills printed: each order's entries add up to its last
        # printout, each receipt is its own.
        ro = [row for row in rows if row["number"] == "1001"]
        self.assertEqual(str(Decimal(ro[0]["total"])), "320.83")
        self.assertEqual(str(sum(Decimal(row["total"]) for row in ro)), "383.83")
        self.assertEqual([row["total"] for row in rows[2:]], receipt_totals)
        for row in rows:
            parts = sum(Decimal(row[c]) for c in ("parts", "lube", "labor", "sublet", "towing",
                                                  "state_tax", "federal_tax"))
            self.assertLessEqual(abs(parts - Decimal(row["total"])), Decimal("0.01"), row)
        self.assertEqual(ro[0]["customer"], "MARY K. JOHNSON")
        self.assertEqual(len(ro[0]["vin"]), 17)
        self.assertIn("VID #: " + ro[0]["vin"] + "  Mileage:", text)  # as the bill printed it

        # ... and IIF, checked block by block, recorded as batch 1.
        tool = os.path.join(os.path.dirname(BINARY), "ferrolin-files")
        r = subprocess.run([tool, "export", self.data, *month, "--format", "iif"],
                           capture_output=True)  # bytes: the line ends as written
        self.assertEqual(r.returncode, 0, r.stderr)
        faults, blocks = iif_faults(r.stdout.decode("ascii"))
        self.assertEqual(faults, [])
        self.assertEqual(blocks, 4)
        self.assertIn(b"batch 1", r.stderr)
        # The same entries a second time: refused, nothing written.
        again = files_tool("export", self.data, "--from", "2026-12-05", "--to", "2026-12-05",
                           "--format", "iif")
        self.assertEqual(again.returncode, 1)
        self.assertEqual(again.stdout, "")
        self.assertIn("was exported in batch 1", again.stderr)


if __name__ == "__main__":
    unittest.main()
