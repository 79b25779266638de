"""Printing in a terminal: a service writer writes up a car and prints the mechanics order
with F4 on the create screen, then finds the order again and prints the customer repair
order with F6; the printer as a spooler command, a printer that is not ready until its
directory appears, two-printer mode, and a spooler of the tests' own (cupsd) that titles the
jobs by their names and says why a queue that does not exist prints nothing."""
import os
import shutil
import struct
import tempfile
import time
import unittest

import cups
from harness import MENU_READY, Session, answer_first_start

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

MAIN_LEGEND = "Push:<F4>=Print Mechanics Order;<F6>=Print Repair Order;<END>=Store;<ESC>=Abort"
SEARCH_LEGEND = "Push \"END\" to start your search"
NOT_READY = "ERROR printer (LPT1) not available, try again (Y/N)?"


def pstring(text, capacity):
    data = text.encode("cp437")
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def put(block, offset, data):
    block[offset:offset + len(data)] = data


def shop_files(data):
    """The shop's invoice number, its company header (centred in 40 columns) and its printed
    messages: a mechanics note, a customer guarantee, ESC SI and zero bytes as the lead-in of
    both, a form feed closing the customer's, two copies of the customer repair order."""
    with open(os.path.join(data, "INVNUM.QVX"), "w") as f:
        f.write("1001\r\n")
    settings = bytearray(1302)
    put(settings, 336, pstring("RIVERSIDE AUTO REPAIR", 30))
    put(settings, 367, pstring("455 INDUSTRIAL PKWY", 30))
    put(settings, 460, pstring("SPRINGFIELD", 20))
    put(settings, 481, pstring("IL", 2))
    put(settings, 484, pstring("62702", 15))
    put(settings, 500, pstring("(217) 555-0100", 15))
    settings[987] = 40
    with open(os.path.join(data, "CLASS1.QVX"), "wb") as f:
        f.write(settings)
    messages = bytearray(2789)
    put(messages, 0, pstring("RETURN OLD PARTS IN THE BOX.", 120))
    put(messages, 1573, bytes([27, 15]))
    put(messages, 1597, pstring("ALL WORK GUARANTEED 90 DAYS.", 120))
    put(messages, 2565, bytes([27, 15]))
    put(messages, 2577, bytes([12]))
    messages[2589] = 1
    messages[2590] = 2
    with open(os.path.join(data, "DISCLAIM.QVX"), "wb") as f:
        f.write(messages)


MECHANICS_ORDER = (
    "RO # -- 1001                  Mechanic - JIM\r\n"
    "\r\n"
    "Customer: MARY K. JOHNSON                         Vehicle: 94 FORD F150\r\n"
    "1200 ELM STREET                                   License #- ABC1234\r\n"
    "SPRINGFIELD, IL.  62704                           VIN #- 1FTEF14NXRLA12345\r\n"
    "Home Phone:(217) 555-0142     Work Phone:(217) 555-0199  Ext. 204\r\n"
    "\r\n"
    "Vehicle due out :  3/07/95 / 16:30\r\n"
    "\r\n\r\n"
    "NOTES: CUSTOMER WAITING\r\n"
    "\r\n\r\n"
    "-------------------  LABOR REQUIRED ---------------------- \r\n"
    "\r\n"
    "REPLACE FRONT BRAKE PADS AND ROTORS\r\n"
    "ROAD TEST\r\n" + "\r\n" * 15 + "\r\n" * 3 +
    "\x1b\x0f" + "\x00" * 10 + "RETURN OLD PARTS IN THE BOX.\r\n" + "\x00" * 12).encode("cp437")


def customer_ro_lines(total_due):
    """The customer repair order of the car written up, line by line, without the codes."""
    blank = " " * 35
    return [
        "         RIVERSIDE AUTO REPAIR          ",
        "          455 INDUSTRIAL PKWY           ",
        "          SPRINGFIELD IL 62702          ",
        "           Ph:(217) 555-0100            ",
        "",
        " " * 60 + "RO Number: 1001",
        "NAME: MARY K. JOHNSON                   ",
        "1200 ELM STREET                               Time Requested: 16:30",
        "SPRINGFIELD, IL.  62704",
        "Home Ph: (217)555-0142  Bus. Ph: (217)555-0199  Ext.204",
        "VID #: 1FTEF14NXRLA12345  Mileage:  45678 Date of first use: 5/03/94",
        "License: ABC1234   Year/make/model: 94 FORD F150               Written By: RB",
        "-------------PARTS:--------------  ----------------LABOR:----------------------",
        " Qty    P/N & Desc.       Ext.Cost              Description                Cost",
        "__________________________________|____________________________________________",
        "   2 3-BP1044 BRAKE PADS F$  69.90 REPLACE FRONT BRAKE PADS AND ROTORS $ 120.00",
        "   1 3-RTR220 ROTOR       $  89.50 ROAD TEST                           $  15.00",
    ] + [blank] * 19 + [
        blank + "   Labor Total:  $135.00",
        blank + "   Parts Total:  $159.40",
        blank + "Sublet Repairs:    $0.00",
        blank + "    Inspection:    $0.00",
        blank + " Shop Supplies:    $0.00",
        blank + "    Waste Disp:    $0.00",
        blank + "    Towing Chg:    $0.00",
        " " * 24 + "Gal AFrz:  0 @  0.00 $/gal.   $0.00",
        " " * 25 + "Qts Oil:  5 @  1.75 $/qt.    $8.75",
        " " * 25 + "lbs ATF:  0 @  0.00 $/lb.    $0.00",
        "", "", "",
        " " * 41 + "TOTAL DUE:" + total_due,
        "",
    ]


def customer_ro(total_due="  $303.15"):
    text = "\r\n".join(customer_ro_lines(total_due)) + "\r\n"
    text += "\x1b\x0f" + "\x00" * 10 + "ALL WORK GUARANTEED 90 DAYS.\r\n" + "\x0c" + "\x00" * 11
    return text.encode("cp437")


class PrintingInATerminal(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="ferrolin-e2e-print-")
        self.addCleanup(shutil.rmtree, self.data, True)
        shop_files(self.data)

    def path(self, *names):
        return os.path.join(self.data, *names)

    def read(self, *names):
        try:
            with open(self.path(*names), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def session(self, *args):
        return Session(BINARY, self.data, args=args, name=f"i14-e2e-{os.getpid()}")

    def menu(self, s):
        s.wait_for(MENU_READY)
        s.wait_for("Repair Order & Inventory Database System")

    def fields(self, s, *values):
        """Types each value into its field and moves on with Tab."""
        for v in values:
            if v:
                s.type(v)
            s.keys("Tab")

    def write_up(self, s):
        """A car with two parts, oil and two labor lines, up to the Sublet field."""
        s.keys("C")
        s.wait_for("CREATE New Repair Order Screen")
        s.wait_for(MAIN_LEGEND)
        self.fields(s, "1FTEF14NXRLA12345", "45678", "JIM", "ABC1234", "94", "FORD F150", "RB",
                    "050394", "JOHNSON", "MARY", "K", "1200 ELM STREET", "SPRINGFIELD", "IL",
                    "62704", "2175550142")
        s.wait_for("[(217) 555-0142]")
        self.fields(s, "2175550199", "204", "030795", "1630", "CUSTOMER WAITING")
        s.wait_for("Press <Enter> to display the parts entry screen.")
        s.keys("Enter")
        s.wait_for("Line: 1 Enter the Quantity")
        self.fields(s, "2", "3-BP1044", "BRAKE PADS FRONT", "34.95")
        s.wait_for("Line: 2 Enter the Quantity")
        self.fields(s, "1", "3-RTR220", "ROTOR", "89.50")
        s.keys("End")
        s.wait_for("Press <Enter> to display the Anti-Freeze, Oil and ATF(lube) screen.")
        s.keys("Enter")
        s.wait_for("Enter Gal. of AntiFrz.")
        self.fields(s, "", "", "5", "1.75")
        s.keys("End")
        s.wait_for("Press <Enter> to display  the Labor Description screen")
        s.keys("Enter")
        s.wait_for("Line: 1  Enter the Labor Procedure.")
        self.fields(s, "REPLACE FRONT BRAKE PADS AND ROTORS", "120", "ROAD TEST", "15")
        s.keys("End")
        s.wait_for("Enter the Sublet Repairs")
        s.wait_for("Total ........................... [   $303.15]")

    def edit_and_press(self, s, key, shown="[CUSTOMER WAITING"):
        s.keys("E")
        s.wait_for(SEARCH_LEGEND)
        s.type("1001")
        s.keys("End")
        s.wait_for(MAIN_LEGEND)
        s.wait_for(shown)
        s.keys(key)

    def quit(self, s):
        s.keys("Q")
        self.assertEqual(s.wait_exit(), 0)

    def test_mechanics_order_on_f4_and_customer_ro_on_f6(self):
        with self.session() as s:
            answer_first_start(s, "1000")
            self.write_up(s)
            s.keys("F4")
            self.menu(s)
            self.assertEqual(self.read("LPT1.PRN"), MECHANICS_ORDER)

            # Two copies of the customer repair order, as the copies setting says.
            os.remove(self.path("LPT1.PRN"))
            self.edit_and_press(s, "F6")
            self.menu(s)
            self.assertEqual(self.read("LPT1.PRN"), customer_ro() * 2)
            self.quit(s)

    def test_spooler_a_printer_not_ready_and_two_printers(self):
        # The spooler: a script that keeps what it reads.
        script = self.path("spool.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\ncat > \"$1\"\n")
        os.chmod(script, 0o755)
        with self.session("--lpt1", f"|{script} {self.path('spooled.out')}") as s:
            answer_first_start(s, "1000")
            self.write_up(s)
            s.keys("F4")
            self.menu(s)
            self.assertEqual(self.read("spooled.out"), MECHANICS_ORDER)
            self.quit(s)

        # A spooler that takes the whole printout and then fails: the operator is told, the
        # program goes on.
        failing = self.path("failing.sh")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\ncat > /dev/null\nexit 3\n")
        os.chmod(failing, 0o755)
        with self.session("--lpt1", f"|{failing}") as s:
            self.menu(s)
            self.edit_and_press(s, "F4")
            s.wait_for("PRINTER ERROR, the printout did not reach the printer whole. PUSH ANY KEY.")
            s.keys("x")
            self.menu(s)
            self.quit(s)

        # A printer whose directory is not there yet: N gives up, nothing is printed; once
        # the directory is there, Y prints.
        later = self.path("later", "LPT1.PRN")
        with self.session("--lpt1", later) as s:
            self.menu(s)
            self.edit_and_press(s, "F6")
            s.wait_for(NOT_READY)
            s.keys("N")
            self.menu(s)
            self.assertFalse(os.path.exists(later))
            self.edit_and_press(s, "F6")
            s.wait_for(NOT_READY)
            os.mkdir(self.path("later"))
            s.keys("Y")
            self.menu(s)
            self.assertEqual(self.read("later", "LPT1.PRN"), customer_ro() * 2)
            self.quit(s)

        # Two printers: the mechanics order of an edit goes to LPT2, the customer's to LPT1.
        with self.session("TWO") as s:
            self.menu(s)
            self.edit_and_press(s, "F4")
            self.menu(s)
            self.edit_and_press(s, "F6")
            self.menu(s)
            self.quit(s)
        self.assertEqual(self.read("LPT2.PRN"), MECHANICS_ORDER)
        self.assertEqual(self.read("LPT1.PRN"), customer_ro() * 2)

    def test_cups_titles_each_job_and_a_missing_queue_says_why(self):
        if cups.missing_tools():
            self.skipTest(f"no {', '.join(cups.missing_tools())}")
        try:
            spooler = cups.ScratchCups().__enter__()
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(spooler.__exit__)
        spooler.add_held_queue("shop")

        def session(queue):
            return Session(BINARY, self.data, args=["--lpt1", f"|lp -t %j -d {queue} -o raw"],
                           env={"CUPS_SERVER": spooler.socket},
                           name=f"i30-cups-{os.getpid()}")

        with session("shop") as s:
            answer_first_start(s, "1000")
            self.write_up(s)
            s.keys("F4")
            self.menu(s)
            self.edit_and_press(s, "F6")
            self.menu(s)
            self.quit(s)
        self.assertEqual(spooler.job_titles("shop"), ["RO-1001-mechanics", "RO-1001-customer"])

        # A queue that is not there: the spooler's reason stands above the printer error, and
        # the printout can be given up line by line, back to the menu.
        with session("backshop") as s:
            self.menu(s)
            self.edit_and_press(s, "F4")
            screen = s.wait_for("PUSH ANY KEY.")
            self.assertIn("LPT1: lp: Error - The printer or class does not exist.", screen)
            deadline = time.monotonic() + 60
            while MENU_READY not in s.screen() and time.monotonic() < deadline:
                if "PUSH ANY KEY." in s.screen():
                    s.keys("Esc")
                time.sleep(0.05)
            self.menu(s)
            self.quit(s)
        self.assertEqual(spooler.job_titles("shop"), ["RO-1001-mechanics", "RO-1001-customer"])

    def on_hand(self, part_no):
        """The stock of a part as PARTS1.DAT holds it."""
        data = self.read("PARTS1.DAT")
        for at in range(236, len(data), 236):
            rec = data[at:at + 236]
            if rec[:4] == bytes(4) and rec[6:6 + rec[5]].decode("cp437").rstrip() == part_no:
                return struct.unpack_from("<h", rec, 68)[0]
        self.fail(f"{part_no} is not in PARTS1.DAT")

    def test_parts_leave_the_stock_once_per_print_request(self):
        with self.session() as s:
            answer_first_start(s, "1000")
            # The part on file, ten on hand, at 34.95.
            s.keys("O")
            s.wait_for(">>>>   Brannock Gearlock(tm)   <<<<")
            s.keys("A")
            s.wait_for("Enter the full part number")
            s.type("3-BP1044")
            s.keys("Tab")
            s.wait_for("NEW ENTRY")
            self.fields(s, "BIN 4", "BRAKE PADS FRONT", "10", "", "", "", "", "")
            s.type("34.95")
            s.keys("End")
            s.wait_for("OPTIONS- Push:")
            s.keys("E")
            s.wait_for("Quit and Return to Main_Menu")
            s.keys("Q")
            self.menu(s)
            self.assertEqual(self.on_hand("3-BP1044"), 10)

            # Two of them on a repair order: looking the part up takes nothing out.
            s.keys("C")
            s.wait_for(MAIN_LEGEND)
            self.fields(s, *([""] * 8), "JOHNSON", *([""] * 12))
            s.wait_for("Press <Enter> to display the parts entry screen.")
            s.keys("Enter")
            s.wait_for("Line: 1 Enter the Quantity")
            self.fields(s, "2", "3-BP1044")
            s.wait_for("[BRAKE PADS FRONT")
            s.keys("End")
            s.wait_for("[    $69.90]")
            s.keys("End")
            self.menu(s)
            self.assertEqual(self.on_hand("3-BP1044"), 10)

            # One print request of two copies takes them out once; a later one again.
            self.edit_and_press(s, "F6", "[JOHNSON")
            self.menu(s)
            self.assertEqual(self.on_hand("3-BP1044"), 8)
            self.assertEqual(self.read("LPT1.PRN").count(b"   2 3-BP1044 BRAKE PADS F$  69.90"), 2)
            self.edit_and_press(s, "F6", "[JOHNSON")
            self.menu(s)
            self.assertEqual(self.on_hand("3-BP1044"), 6)
            self.quit(s)


if __name__ == "__main__":
    unittest.main()
