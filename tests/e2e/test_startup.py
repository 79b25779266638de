"""Start-up meeting bad input in a terminal: a beginning RO number that cannot be counted on
from, an RO-number file that has lost its record while repair orders are on file, and a data
directory the program may not write to."""
import os
import subprocess
import shutil
import struct
import unittest

from harness import (MENU_READY, Session, answer_first_start, files_tool, fresh_dir,
                     shop_small_files)

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

RO_RECORD = 3597
RO_NUMBER_RECORD = 270
# Index 1 of RO_File: RO numbers of 6 characters; a page holds 62 items of key + 9 bytes.
RO_KEY = 6
INDEX1_PAGE = 62 * (RO_KEY + 9) + 6


def put_repair_orders(data, numbers):
    """Puts repair orders with the given RO numbers into the empty RO_File a first start
    left: one record each, and their keys in index 1 as one leaf page."""
    with open(os.path.join(data, "RO_File.DAT"), "r+b") as f:
        header = bytearray(f.read(RO_RECORD))
        struct.pack_into("<i", header, 8, len(numbers))  # the highest record in use
        f.seek(0)
        f.write(header)
        for n in numbers:
            rec = bytearray(RO_RECORD)
            rec[4] = len(n)
            rec[5:5 + len(n)] = n.encode()
            f.write(rec)
    with open(os.path.join(data, "RO_File.IX"), "r+b") as f:
        row = f.read()
        head = bytearray(row[:26])
        struct.pack_into("<i", head, 8, 1)  # the highest page in use
        struct.pack_into("<i", head, 16, 1)  # the root
        struct.pack_into("<i", head, 22, len(numbers))  # entries
        page = bytearray(INDEX1_PAGE)
        struct.pack_into("<H", page, 0, len(numbers))
        keyed = sorted((n.ljust(RO_KEY).encode(), ref) for ref, n in enumerate(numbers, 1))
        for i, (key, ref) in enumerate(keyed):
            at = 6 + i * (RO_KEY + 9)
            struct.pack_into("<ii", page, at, ref, 0)
            page[at + 8] = len(key)
            page[at + 9:at + 9 + len(key)] = key
        f.seek(0)
        f.write(head)
        f.seek(len(row))
        f.write(page + bytes(len(row) - len(page)))


def file_bytes(data):
    got = {}
    for name in os.listdir(data):
        with open(os.path.join(data, name), "rb") as f:
            got[name] = f.read()
    return got


def stored_ro_number(data):
    with open(os.path.join(data, "RO_Nfile.DAT"), "rb") as f:
        rec = f.read()[RO_NUMBER_RECORD:2 * RO_NUMBER_RECORD]
    return rec[35:35 + rec[34]].decode() if len(rec) == RO_NUMBER_RECORD else None


class StartUpInATerminal(unittest.TestCase):
    def test_a_beginning_number_that_is_no_number_is_refused(self):
        data = fresh_dir(self, "ferrolin-e2e-data-")
        shop_small_files(data)
        with Session(BINARY, data) as s:
            for _ in range(4):
                s.wait_for("Create new one? -Y/N")
                screen = s.screen()
                s.keys("Y")
                s.wait_change(screen)
            s.wait_for("Enter Beginning RO #----------    000000")
            s.keys("Del")
            s.type("ABC")
            s.keys("End")
            s.wait_for("The RO # must be 1 to 6 digits and more than 0")
            # The editor starts again on what was typed.
            s.keys("Del")
            s.type("1000")
            s.keys("End")
            s.wait_for("Enter Beginning RO #----------    1000")
            s.keys("x")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(stored_ro_number(data), "1000")

    def test_a_lost_ro_number_record_proposes_the_highest_stored_number(self):
        data = fresh_dir(self, "ferrolin-e2e-data-")
        shop_small_files(data)
        with Session(BINARY, data) as s:
            answer_first_start(s, "1000")
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        # In key order "999" comes last; by value 1002 is the highest.
        put_repair_orders(data, ["1001", "999", "1002"])
        os.truncate(os.path.join(data, "RO_Nfile.DAT"), RO_NUMBER_RECORD)

        # A data file shorter than its header's records is refused; the operator runs the
        # rebuild the program names, which keeps the header and no record.
        base = os.path.join(data, "RO_Nfile")
        with Session(BINARY, data) as s:
            s.wait_for("RO # Index file defective. Delete it. Aborting. PUSH ANY KEY.")
            self.assertIn("ferrolin-files rebuild " + base, s.screen())
            s.keys("x")
            self.assertEqual(s.wait_exit(), 2)
        done = files_tool("rebuild", base)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        with Session(BINARY, data) as s:
            s.wait_for("No RO # Record found  PUSH ANY KEY.")
            s.keys("x")
            screen = s.wait_for("Enter Beginning RO #----------    1002")
            self.assertIn("Records:3,    Sections:3,    Deleted:0", screen)
            s.keys("End")
            s.wait_gone("Enter Beginning RO #----------    1002_")
            s.keys("x")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(stored_ro_number(data), "1002")

        # The next start finds its record: straight to the main menu, the number in force.
        with Session(BINARY, data) as s:
            asked = answer_first_start(s)
            self.assertEqual(asked, [])
            s.keys("M")
            s.wait_for("Miscellaneous System Info")
            s.keys("M")
            s.wait_for("       Current RO #----------   1002")
            s.keys("x")
            s.wait_for(MENU_READY)
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)

    def test_a_data_directory_that_may_not_be_written_gives_the_reason(self):
        # Permissions bind an ordinary user only: the program runs as one.
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("no setpriv to run the program as an ordinary user")
            as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        else:
            as_user = []
        if as_user and subprocess.run([*as_user, "test", "-x", BINARY]).returncode != 0:
            self.skipTest("the program cannot be run as an ordinary user from here")
        data = fresh_dir(self, "ferrolin-e2e-data-")
        shop_small_files(data)
        with Session(BINARY, data) as s:
            answer_first_start(s, "1000")
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)
        for name in os.listdir(data):
            os.chmod(os.path.join(data, name), 0o444)
        os.chmod(data, 0o555)
        self.addCleanup(os.chmod, data, 0o755)
        before = file_bytes(data)

        # A station cannot take its number where it may not write.
        with Session(BINARY, data, prefix=as_user) as s:
            self.assertEqual(s.wait_exit(), 2)
            screen = s.screen()
        self.assertIn("Permission denied", screen)
        self.assertNotIn("rebuild", screen.lower())
        # A program alone gets as far as the first data file, which says why.
        with Session(BINARY, data, args=["--single"], prefix=as_user) as s:
            screen = s.wait_for("PUSH ANY KEY.")
            self.assertIn("PARTS1.DAT: permission denied", screen)
            self.assertIn("Data error (PARTS)9908. Aborting.", screen)
            s.keys("x")
            self.assertEqual(s.wait_exit(), 2)
            screen = s.screen()
        self.assertNotIn("rebuild", screen.lower())
        self.assertNotIn("delete", screen.lower())
        self.assertEqual(file_bytes(data), before)


if __name__ == "__main__":
    unittest.main()
