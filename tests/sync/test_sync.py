"""The chain's copy against a real PostgreSQL server: three shops changed at random (orders,
sales, deletes, renumbered parts), a rebuild at one, a restore at another, senders killed in
the middle of a batch, a record the database refuses and a database that goes away; after each
round every row the database holds live must be exactly what the shop's files hold, read here
by a decoder of the record layouts of our own (Python's decimal, datetime and cp437 codec), and
everything else a tombstone."""
import datetime
import decimal
import os
import random
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import pgserver

SYNC = os.environ.get("FERROLIN_SYNC", "")
DRIVER = os.environ.get("FERROLIN_SYNC_DRIVER", "")
FILES = os.environ.get("FERROLIN_FILES", "")

# ---- the shop's files, decoded independently -------------------------------------------------


def pstr(rec, off, n):
    length = min(rec[off], n)
    return rec[off + 1:off + 1 + length].decode("cp437")


def bcd(rec, off):
    b = rec[off:off + 10]
    if b[0] == 0:
        return decimal.Decimal(0)
    digits = []
    for i in range(9, 0, -1):
        digits += [b[i] >> 4, b[i] & 15]
    if any(d > 9 for d in digits):
        return decimal.Decimal(0)
    exp = (b[0] & 0x7F) - 63
    return decimal.Decimal((1 if b[0] & 0x80 else 0, tuple(digits), exp - 18))


def i32(rec, off):
    return struct.unpack_from("<i", rec, off)[0]


def i16(rec, off):
    return struct.unpack_from("<h", rec, off)[0]


def day1600(n):
    if n == -1:
        return None
    try:
        return str(datetime.date(1600, 1, 1) + datetime.timedelta(days=n))
    except OverflowError:
        return f"day {n}"  # past every calendar: no database holds it


def clock(t):
    return None if t == -1 else "%02d:%02d:%02d" % (t // 3600, t // 60 % 60, t % 60)


def records(path, length):
    """The live records of a data file: record number -> bytes."""
    with open(path, "rb") as f:
        data = f.read()
    out = {}
    for n in range(1, len(data) // length):
        rec = data[n * length:(n + 1) * length]
        if rec[:4] == b"\0\0\0\0" and any(rec):
            out[n] = rec
    return out


def money_columns(rec, offsets):
    return [bcd(rec, o) for o in offsets]


def expected_rows(shop_dir):
    """table -> {key tuple: row tuple} of what the database must hold live."""
    out = {t: {} for t in ("repair_orders", "ro_parts_lines", "ro_labor_lines", "parts",
                           "reorders", "ledger")}
    for n, r in records(os.path.join(shop_dir, "RO_File.DAT"), 3597).items():
        ro = pstr(r, 4, 6).strip()
        texts = [pstr(r, o, k) for o, k in ((11, 17), (29, 7), (37, 6), (44, 9), (54, 2),
                                            (57, 22), (80, 6))]
        row = [n] + texts + [day1600(i32(r, 87))]
        row += [pstr(r, o, k) for o, k in ((91, 20), (112, 20), (133, 1), (135, 30), (166, 20),
                                           (187, 2), (190, 5), (196, 14), (211, 14))]
        row += [day1600(i32(r, 226)), clock(i32(r, 230)), pstr(r, 234, 34), pstr(r, 269, 4)]
        row += money_columns(r, range(2290, 2430, 10))
        row += money_columns(r, range(3535, 3595, 10))
        row += [pstr(r, 3595, 1)]
        out["repair_orders"][(ro,)] = tuple(row)
        for i in range(28):
            line = r[274 + 72 * i:274 + 72 * (i + 1)]
            if any(line):
                out["ro_parts_lines"][(ro, i + 1)] = (
                    bcd(line, 0), pstr(line, 10, 20), pstr(line, 31, 20), bcd(line, 52),
                    bcd(line, 62))
        for i in range(17):
            line = r[2430 + 65 * i:2430 + 65 * (i + 1)]
            if line[0] or bcd(line, 55) != 0:
                out["ro_labor_lines"][(ro, i + 1)] = (pstr(line, 0, 54), bcd(line, 55))
    for n, r in records(os.path.join(shop_dir, "PARTS1.DAT"), 236).items():
        sold = sum(i16(r, 166 + 2 * i) for i in range(30))
        out["parts"][(pstr(r, 5, 20),)] = (
            n, r[4] != 0, pstr(r, 26, 10), pstr(r, 37, 30), i16(r, 68), i16(r, 70), i16(r, 72),
            bcd(r, 74), bcd(r, 84), bcd(r, 94), bcd(r, 226), sold)
    for n, r in records(os.path.join(shop_dir, "REORDER1.DAT"), 60).items():
        listed = datetime.date(1900, 1, 1) + datetime.timedelta(days=struct.unpack_from("<H", r, 56)[0])
        out["reorders"][(pstr(r, 4, 20).rstrip(),)] = (n, pstr(r, 25, 30), str(listed), i16(r, 58))
    ledger = os.path.join(shop_dir, "LEDGER1.DAT")
    for n, r in (records(ledger, 512) if os.path.exists(ledger) else {}).items():
        kind = r[4]
        row = [n, {1: "ro", 2: "ro-adjust", 3: "receipt"}.get(kind, ""), day1600(i32(r, 19)),
               clock(i32(r, 23)), pstr(r, 27, 40), pstr(r, 68, 17), pstr(r, 86, 9),
               pstr(r, 96, 20), pstr(r, 117, 20)]
        row += money_columns(r, range(138, 228, 10))   # parts .. towing
        row += money_columns(r, range(228, 468, 10))   # 2 taxes x 4 bases x rate, base, tax
        row += money_columns(r, (468, 478, 488))
        group = "C" if kind == 3 else "R"
        out["ledger"][(group, pstr(r, 5, 11), i16(r, 17))] = tuple(row)
    return out


# ---- the database's rows ----------------------------------------------------------------------

COLUMNS = {
    "repair_orders": (["ro_number"], ["record", "vin", "mileage", "mechanic", "license",
                                      "model_year", "make_model", "written_by", "first_use_date",
                                      "last_name", "first_name", "middle_initial", "address",
                                      "city", "state", "zip", "home_phone", "business_phone",
                                      "due_date", "time_promised", "notes", "business_ext",
                                      "parts_cost_total", "parts_subtotal", "oil_quarts",
                                      "oil_per_quart", "oil_amount", "atf_quarts", "atf_per_quart",
                                      "atf_amount", "anti_freeze_gallons",
                                      "anti_freeze_per_gallon", "anti_freeze_amount",
                                      "shop_supplies", "inspection_fee", "waste_charge",
                                      "labor_subtotal", "sublet", "towing", "state_tax",
                                      "federal_tax", "total", "reserved_code"]),
    "ro_parts_lines": (["ro_number", "line"], ["qty", "part_number", "description", "unit_cost",
                                               "unit_retail"]),
    "ro_labor_lines": (["ro_number", "line"], ["procedure", "charge"]),
    "parts": (["part_number"], ["record", "on_reorder_list", "location", "description", "on_hand",
                                "reorder_qty", "alert_qty", "wholesale_price", "retail_price",
                                "cost_price", "default_discount", "sold_last_30_days"]),
    "reorders": (["part_number"], ["record", "description", "date_listed", "reorder_level"]),
    "ledger": (["grp", "number", "sequence"],
               ["record", "kind", "billed_date", "billed_time", "customer", "vin", "license",
                "writer", "mechanic", "parts", "parts_cost", "lube", "shop_supplies",
                "inspection", "waste_charge", "labor", "sublet", "towing"] +
               [f"{t}_{b}_{w}" for t in ("state", "federal")
                for b in ("parts", "labor", "towing", "waste") for w in ("rate", "base", "tax")] +
               ["state_tax", "federal_tax", "total"]),
}


def typed(expected_value, text):
    """A database text in the type of the value it is compared with."""
    if text == "\\N":
        return None
    if isinstance(expected_value, bool):
        return text == "t"
    if isinstance(expected_value, decimal.Decimal):
        return decimal.Decimal(text)
    if isinstance(expected_value, int):
        return int(text)
    return text


class Chain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (SYNC and DRIVER and FILES):
            raise unittest.SkipTest("FERROLIN_SYNC, FERROLIN_SYNC_DRIVER and FERROLIN_FILES needed")
        cls.pg = pgserver.PgServer()
        cls.pg.psql("CREATE DATABASE chain")
        cls.db = cls.pg.conninfo("chain")
        cls.root = tempfile.mkdtemp(prefix="ferrolin-chain-")
        cls.stats = {"changes": 0, "kills": 0, "killed_mid_batch": 0, "reloads": 0,
                     "rows_compared": 0}

    @classmethod
    def tearDownClass(cls):
        cls.pg.close()
        shutil.rmtree(cls.root, ignore_errors=True)
        print("\nchain figures:", cls.stats)

    def sync(self, shop, *extra, expect=0):
        r = subprocess.run([SYNC, "--data", self.shop_dir(shop), "--shop", shop, "--db", self.db,
                            *extra], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, expect, r.stdout + r.stderr)
        if "loaded whole" in r.stdout:
            self.stats["reloads"] += 1
        return r

    def shop_dir(self, shop):
        d = os.path.join(self.root, shop)
        os.makedirs(d, exist_ok=True)
        return d

    def change(self, shop, seed, steps, *extra):
        r = subprocess.run([DRIVER, self.shop_dir(shop), str(seed), str(steps), *extra],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.stats["changes"] += int(r.stdout.strip())

    def assert_copy(self, shop, leave_out=()):
        want = expected_rows(self.shop_dir(shop))
        for table, (keys, data) in COLUMNS.items():
            rows = self.pg.psql(f"SELECT {', '.join(keys + data)}, deleted_at IS NOT NULL "
                                f"FROM {table} WHERE shop = '{shop}'", db="chain")
            expected = {k: v for k, v in want[table].items() if k[0] not in leave_out}
            live = {}
            for row in rows:
                key = tuple(int(x) if keys[i] in ("line", "sequence") else x
                            for i, x in enumerate(row[:len(keys)]))
                if row[-1] == "t":
                    continue  # a tombstone: checked below that the files hold no such key
                live[key] = row[len(keys):-1]
            self.assertEqual(sorted(live), sorted(expected), f"{shop} {table}: keys differ")
            for key, values in expected.items():
                got = tuple(typed(e, t) for e, t in zip(values, live[key]))
                self.assertEqual(got, values, f"{shop} {table} {key}")
                self.stats["rows_compared"] += 1

    def kill_mid_batch(self, shop):
        """Starts a sender and kills it after a moment; it may or may not have been done."""
        p = subprocess.Popen([SYNC, "--data", self.shop_dir(shop), "--shop", shop, "--db", self.db],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(random.uniform(0.005, 0.08))
        p.send_signal(signal.SIGKILL)
        out, _ = p.communicate()
        self.stats["kills"] += 1
        if "sent" not in out:
            self.stats["killed_mid_batch"] += 1

    def test_1_three_shops_stay_equal_to_their_files(self):
        r = subprocess.run([SYNC, "--migrate", "--db", self.db], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        shops = ["north", "south", "east"]
        random.seed(7)
        for i, shop in enumerate(shops):
            self.change(shop, 100 + i, 40)
            self.sync(shop)
            self.assert_copy(shop)
        backup = os.path.join(self.root, "south-backup")
        for rnd in range(4):
            for i, shop in enumerate(shops):
                self.change(shop, 1000 * rnd + i, 60 if rnd == 1 else 25)
                if rnd == 1 and shop == "north":
                    for _ in range(3):
                        self.kill_mid_batch(shop)
                        self.change(shop, 50 + rnd + _, 20)
                if rnd == 1 and shop == "east":
                    r = subprocess.run([FILES, "rebuild", os.path.join(self.shop_dir(shop),
                                                                       "RO_File")],
                                       capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if rnd == 1 and shop == "south":
                    r = subprocess.run([FILES, "backup", self.shop_dir(shop), backup],
                                       capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if rnd == 2 and shop == "south":
                    r = subprocess.run([FILES, "restore", backup, self.shop_dir(shop), "--force"],
                                       capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                out = self.sync(shop).stdout
                if (rnd == 1 and shop == "east") or (rnd == 2 and shop == "south"):
                    self.assertIn("loaded whole", out)  # a new epoch: the shop loaded again
                self.assert_copy(shop)

    def test_2_a_refused_record_is_put_aside_and_the_rest_goes_on(self):
        shop = "north"
        self.change(shop, 4242, 10, "--refuse")
        r = self.sync(shop, expect=1)
        self.assertIn("refused by the database", r.stderr)
        with open(os.path.join(self.shop_dir(shop), "outbox", "DEAD.TXT")) as f:
            dead = f.read()
        self.assertIn("table=RO_File", dead)
        refused = [k[0] for k, v in expected_rows(self.shop_dir(shop))["repair_orders"].items()
                   if v[18] and v[18].startswith("day ")]
        self.assertEqual(len(refused), 1)
        self.assertIn(f"record=", dead)
        # Everything else of the batch reached the database; the refused order did not.
        self.assert_copy(shop, leave_out=refused)
        live = self.pg.psql(f"SELECT count(*) FROM repair_orders WHERE shop = '{shop}' AND "
                            f"ro_number = '{refused[0]}'", db="chain")
        self.assertEqual(live, [["0"]])
        self.change(shop, 4343, 10)
        self.sync(shop, expect=0)
        self.assert_copy(shop, leave_out=refused)

    def test_3_a_database_away_comes_back_and_the_sender_catches_up(self):
        shop = "south"
        self.pg.stop()
        self.change(shop, 777, 30)
        watcher = subprocess.Popen([SYNC, "--data", self.shop_dir(shop), "--shop", shop, "--db",
                                    self.db, "--watch", "1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(2.5)
        self.pg.start()
        last = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            seq = self.pg.psql(f"SELECT seq FROM ferrolin_shops WHERE shop = '{shop}'", db="chain")
            files_seq = self.outbox_last(shop)
            if seq and int(seq[0][0]) == files_seq:
                last = files_seq
                break
            time.sleep(0.3)
        # A second sender for the shop is refused while this one runs.
        r = subprocess.run([SYNC, "--data", self.shop_dir(shop), "--shop", shop, "--db", self.db],
                           capture_output=True, text=True)
        watcher.send_signal(signal.SIGTERM)
        _, err = watcher.communicate(timeout=10)
        self.assertIsNotNone(last, err)
        self.assertIn("trying again", err)
        self.assertEqual(r.returncode, 2)
        self.assertIn("another ferrolin-sync", r.stderr)
        self.assert_copy(shop)

    def test_4_a_shop_login_writes_only_its_own_rows(self):
        # The README's set-up for one shop's login.
        for sql in ("CREATE ROLE shop_west LOGIN",
                    "GRANT SELECT, INSERT, UPDATE ON ferrolin_shops, repair_orders, ro_parts_lines, "
                    "ro_labor_lines, parts, reorders, ledger TO shop_west",
                    "GRANT SELECT ON ferrolin_schema, ferrolin_shop_logins TO shop_west",
                    "INSERT INTO ferrolin_shop_logins VALUES ('shop_west', 'west')"):
            self.pg.psql(sql, db="chain")
        west = self.pg.conninfo("chain", "shop_west")
        self.change("west", 31, 20)
        r = subprocess.run([SYNC, "--data", self.shop_dir("west"), "--shop", "west", "--db", west],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_copy("west")
        # The same login sending as another shop is refused by the database.
        shutil.copytree(self.shop_dir("west"), self.shop_dir("impostor"), dirs_exist_ok=True)
        shutil.rmtree(os.path.join(self.shop_dir("impostor"), "outbox"))
        r = subprocess.run([SYNC, "--data", self.shop_dir("impostor"), "--shop", "north",
                            "--db", west], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("row-level security", r.stderr)
        # What the login sees is its own shop only.
        shops = self.pg.psql("SELECT DISTINCT shop FROM repair_orders", db="chain", user="shop_west")
        self.assertEqual(shops, [["west"]])

    def outbox_last(self, shop):
        """The last sequence in the shop's outbox, read from its segments."""
        box = os.path.join(self.shop_dir(shop), "outbox")
        last = 0
        for name in sorted(os.listdir(box)):
            if not name.endswith(".SEG"):
                continue
            with open(os.path.join(box, name), "rb") as f:
                data = f.read()
            last = max(last, int(name[:20]) - 1)
            off = 16
            while off + 8 <= len(data):
                n = struct.unpack_from("<I", data, off)[0]
                if off + 8 + n > len(data):
                    break
                last = struct.unpack_from("<Q", data, off + 8)[0]
                off += 8 + n
        return last


if __name__ == "__main__":
    unittest.main()
