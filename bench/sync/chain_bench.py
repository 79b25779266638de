#!/usr/bin/env python3
"""The chain's figures, on demand (never in CI): the time to load a shop whole into a scratch
PostgreSQL server, and the lag of `--watch` under a steady stream of changes.

  chain_bench.py SYNC DRIVER SHOPDIR   (SHOPDIR: a shop, e.g. made by shop-bench --keep)
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "sync"))
import pgserver  # noqa: E402


def outbox_frames(shop):
    """(sequence, time in seconds) of every transaction in the shop's outbox."""
    box = os.path.join(shop, "outbox")
    out = []
    for name in sorted(os.listdir(box)):
        if not name.endswith(".SEG"):
            continue
        with open(os.path.join(box, name), "rb") as f:
            data = f.read()
        off = 16
        while off + 8 <= len(data):
            n = struct.unpack_from("<I", data, off)[0]
            if off + 8 + n > len(data):
                break
            seq, micros = struct.unpack_from("<QQ", data, off + 8)
            out.append((seq, micros / 1e6))
            off += 8 + n
    return out


def main():
    sync, driver, shop_src = sys.argv[1:4]
    pg = pgserver.PgServer()
    work = tempfile.mkdtemp(prefix="ferrolin-chain-bench-")
    try:
        pg.psql("CREATE DATABASE chain")
        db = pg.conninfo("chain")
        subprocess.run([sync, "--migrate", "--db", db], check=True, capture_output=True)
        shop = os.path.join(work, "shop")
        shutil.copytree(shop_src, shop)
        shutil.rmtree(os.path.join(shop, "outbox"), ignore_errors=True)
        counts = {}
        for kind in ("first load", "load again (--full)"):
            t0 = time.monotonic()
            r = subprocess.run([sync, "--data", shop, "--shop", "big", "--db", db] +
                               (["--full"] if "full" in kind else []),
                               capture_output=True, text=True, check=True)
            print(f"{kind}: {time.monotonic() - t0:.1f} s  ({r.stdout.strip().splitlines()[0]})")
        for t in ("repair_orders", "ro_parts_lines", "ro_labor_lines", "parts", "reorders"):
            counts[t] = pg.psql(f"SELECT count(*) FROM {t}", db="chain")[0][0]
        print("rows:", counts)

        # A steady stream: one change every 50 ms at the shop while --watch 1 sends.
        watcher = subprocess.Popen([sync, "--data", shop, "--shop", "big", "--db", db, "--watch",
                                    "1", "--quiet"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        stream = subprocess.Popen([driver, shop, "99", "400", "--pause-ms", "50"],
                                  stdout=subprocess.DEVNULL)
        seen = {}
        while stream.poll() is None or not seen or max(seen) < outbox_frames(shop)[-1][0]:
            acked = int(pg.psql("SELECT seq FROM ferrolin_shops WHERE shop = 'big'",
                                db="chain")[0][0])
            now = time.time()
            for seq, _ in outbox_frames(shop):
                if seq <= acked and seq not in seen:
                    seen[seq] = now
            time.sleep(0.05)
            if stream.poll() is not None and time.time() - now > 30:
                break
        watcher.terminate()
        watcher.wait()
        frames = dict(outbox_frames(shop))
        lags = sorted(seen[s] - frames[s] for s in seen if s in frames)
        if lags:
            print(f"--watch 1 lag over {len(lags)} transactions: p50 {statistics.median(lags):.2f} s,"
                  f" p99 {lags[int(len(lags) * 0.99) - 1]:.2f} s, max {lags[-1]:.2f} s")
    finally:
        pg.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
