#!/usr/bin/env python3
"""Writes the test vectors for decimal reals and day numbers into tests/values/data/.

The expected results come from Python's decimal module (18 significant digits, the half
rounded away from zero) and its datetime module, not from our own code. Run once; the
files are committed and the tests only read them.

Formats (one case per line, fields separated by one blank, values as 20 hex digits of the
stored 10-byte image):
  add.txt, sub.txt, mul.txt, div.txt   a b result status      status: ok overflow underflow
  compare.txt                          a b sign               sign: -1 0 1
  totext.txt                           value width decimals |text|
  fromtext.txt                         value |text|
  dates.txt                            day month year daynumber weekday   (-1: not valid)
"""
import datetime
import os
import random
from decimal import Decimal, Context, ROUND_HALF_UP, localcontext

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
CTX = Context(prec=18, rounding=ROUND_HALF_UP, Emax=999999, Emin=-999999)
WIDE = Context(prec=400, rounding=ROUND_HALF_UP, Emax=999999, Emin=-999999)
MAXVAL = Decimal("0." + "9" * 18) * Decimal(10) ** 64


def encode(d):
    """The stored image of a Decimal already rounded to 18 digits; (hex, status)."""
    if d.is_zero():
        return "00" * 10, "ok"
    sign, digits, _ = d.as_tuple()
    digits = list(digits)
    while digits and digits[0] == 0:
        digits.pop(0)
    assert len(digits) <= 18
    e = d.adjusted() + 64
    if e > 127:
        return encode_raw(sign, [9] * 18, 127), "overflow"
    if e < 1:
        return "00" * 10, "underflow"
    digits = digits + [0] * (18 - len(digits))
    return encode_raw(sign, digits, e), "ok"


def encode_raw(sign, digits, e):
    b = [0] * 10
    b[0] = e | (0x80 if sign else 0)
    for j in range(1, 10):
        hi = digits[2 * (9 - j)]
        lo = digits[2 * (9 - j) + 1]
        b[j] = (hi << 4) | lo
    return "".join("%02X" % x for x in b)


def hx(d):
    h, st = encode(CTX.plus(d))
    assert st == "ok", d
    return h


def rnd_value(r):
    kind = r.randrange(8)
    sign = -1 if r.random() < 0.4 else 1
    if kind == 0:
        return Decimal(0)
    if kind in (1, 2, 3):  # amounts: up to 9 digits, 0..3 decimals
        return Decimal(sign * r.randrange(0, 10 ** r.randint(1, 9))).scaleb(-r.randint(0, 3))
    if kind == 4:  # quantities and rates
        return Decimal(sign * r.randrange(1, 10 ** r.randint(1, 6))).scaleb(-r.randint(0, 6))
    if kind == 5:  # full 18 digits, moderate exponent
        return Decimal(sign * r.randrange(10 ** 17, 10 ** 18)).scaleb(r.randint(-30, 10))
    if kind == 6:  # anywhere in range
        return Decimal(sign * r.randrange(1, 10 ** 18)).scaleb(r.randint(-80, 46))
    # nines and powers of ten, which carry
    n = r.randint(1, 18)
    v = Decimal(10 ** n - 1) if r.random() < 0.5 else Decimal(10 ** n)
    return (sign * v).scaleb(r.randint(-20, 20))


def in_range(d):
    if d.is_zero():
        return True
    e = CTX.plus(d).adjusted() + 64
    return 1 <= e <= 127


def pairs(r, n):
    out = []
    while len(out) < n:
        a, b = rnd_value(r), rnd_value(r)
        if in_range(a) and in_range(b):
            out.append((CTX.plus(a), CTX.plus(b)))
    # operands far apart and nearly cancelling
    for k in range(0, 40):
        a = Decimal(r.randrange(10 ** 17, 10 ** 18)).scaleb(-r.randint(0, 5))
        b = Decimal(r.randrange(1, 10 ** 18)).scaleb(-r.randint(0, 5) - k)
        out.append((CTX.plus(a), CTX.plus(b)))
        out.append((CTX.plus(a), CTX.plus(-b)))
        out.append((CTX.plus(a), CTX.plus(-(a + Decimal(1).scaleb(a.as_tuple().exponent - k)))))
    return out


def write(name, lines):
    with open(os.path.join(DATA, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def arithmetic(r):
    ps = pairs(r, 3000)
    # edges of the range
    big = CTX.plus(MAXVAL)
    tiny = Decimal(1).scaleb(-63)
    ps += [(big, big), (big, -big), (tiny, tiny), (tiny, Decimal(10)), (big, Decimal("0.1")),
           (Decimal("1E+33"), Decimal("1E+32")), (Decimal("1E-32"), Decimal("1E-32")),
           (Decimal("0.005"), Decimal("0.005")), (Decimal("-6.5"), Decimal("100"))]
    ops = {
        "add.txt": CTX.add,
        "sub.txt": CTX.subtract,
        "mul.txt": CTX.multiply,
        "div.txt": CTX.divide,
    }
    for name, op in ops.items():
        lines = []
        for a, b in ps:
            if name == "div.txt" and b.is_zero():
                continue
            res = op(a, b)
            h, st = encode(res)
            lines.append("%s %s %s %s" % (hx(a), hx(b), h, st))
        write(name, lines)
    lines = []
    for a, b in ps + [(x, x) for x, _ in ps[:200]]:
        c = (a > b) - (a < b)
        lines.append("%s %s %d" % (hx(a), hx(b), c))
    write("compare.txt", lines)


def to_text(d, width, dec):
    with localcontext(WIDE):
        q = d.quantize(Decimal(1).scaleb(-dec))
    if q.is_zero():
        q = abs(q)
    s = "{:f}".format(q)
    return s.rjust(width)


def texts(r):
    lines = []
    vals = [CTX.plus(rnd_value(r)) for _ in range(1500)]
    vals = [v for v in vals if in_range(v)]
    vals += [Decimal(x) for x in ("0.005", "-0.005", "0.004", "-0.0049", "0.5", "-0.5", "9.995",
                                  "99.995", "-999.9995", "0.0000001", "45.5", "12345.678",
                                  "100", "0.55", "-6.5", "1E+20")]
    vals.append(CTX.plus(MAXVAL))
    for v in vals:
        for _ in range(2):
            w = r.randint(0, 24)
            dec = r.choice([0, 0, 1, 2, 2, 2, 3, 4, 6, 18, 25])
            lines.append("%s %d %d |%s|" % (hx(v), w, dec, to_text(v, w, dec)))
    write("totext.txt", lines)

    lines = []
    for _ in range(1200):
        v = CTX.plus(rnd_value(r))
        if not in_range(v):
            continue
        with localcontext(WIDE):
            s = "{:f}".format(v)
        if s.startswith("-0.") and r.random() < 0.3:
            s = "-" + s[2:]
        elif s.startswith("0.") and r.random() < 0.3:
            s = s[1:]  # ".5"
        if r.random() < 0.2:
            s = "0" * r.randint(1, 5) + s if s[0] not in "-." else s
        if r.random() < 0.15 and s[0] != "-":
            s = "+" + s
        if r.random() < 0.2 and "." in s:
            s = s + "0" * r.randint(1, 4)
        s = " " * r.choice([0, 0, 1, 3]) + s + " " * r.choice([0, 0, 0, 2])
        lines.append("%s |%s|" % (hx(Decimal(s.strip())), s))
    # more than 18 significant digits: the 19th decides
    for _ in range(300):
        nd = r.randint(19, 30)
        digits = str(r.randrange(10 ** (nd - 1), 10 ** nd))
        p = r.randint(0, nd)
        s = digits[:p] + "." + digits[p:] if p < nd else digits
        if s.startswith("."):
            s = "0" + s
        if r.random() < 0.4:
            s = "-" + s
        lines.append("%s |%s|" % (hx(CTX.plus(Decimal(s))), s))
    for s in ("1.5e3", "-2.25E-2", "7e+0", "1E63", "0.5e-62", "123456789012345678901234567890e-20"):
        lines.append("%s |%s|" % (hx(CTX.plus(Decimal(s))), s))
    write("fromtext.txt", lines)


def dates(r):
    base = datetime.date(1600, 1, 1)
    cases = set()
    for y in (1600, 1601, 1604, 1700, 1800, 1899, 1900, 1901, 1995, 1999, 2000, 2001, 2024,
              2100, 2400, 3999):
        d = datetime.date(y, 1, 1)
        while d.year == y:
            cases.add((d.day, d.month, d.year))
            d += datetime.timedelta(days=1)
    for _ in range(4000):
        n = r.randrange(0, (datetime.date(3999, 12, 31) - base).days + 1)
        d = base + datetime.timedelta(days=n)
        cases.add((d.day, d.month, d.year))
    lines = []
    for day, month, year in sorted(cases, key=lambda c: (c[2], c[1], c[0])):
        d = datetime.date(year, month, day)
        lines.append("%d %d %d %d %d" % (day, month, year, (d - base).days, d.isoweekday() % 7))
    # two-digit years are 1900 + year
    for y in range(0, 100):
        for day, month in ((1, 1), (29, 2), (31, 12), (5, 3)):
            try:
                d = datetime.date(1900 + y, month, day)
                lines.append("%d %d %d %d %d" % (day, month, y, (d - base).days,
                                                 d.isoweekday() % 7))
            except ValueError:
                lines.append("%d %d %d -1 -1" % (day, month, y))
    for day, month, year in ((29, 2, 1900), (29, 2, 2100), (31, 4, 2000), (0, 1, 2000),
                             (32, 1, 2000), (1, 0, 2000), (1, 13, 2000), (31, 12, 1599),
                             (1, 1, 4000), (30, 2, 2000), (29, 2, 1999), (-1, 5, 2000),
                             (1, 1, -5), (1, 1, 100), (31, 6, 1995)):
        lines.append("%d %d %d -1 -1" % (day, month, year))
    write("dates.txt", lines)


def main():
    os.makedirs(DATA, exist_ok=True)
    r = random.Random(19950305)
    arithmetic(r)
    texts(r)
    dates(r)


if __name__ == "__main__":
    main()
