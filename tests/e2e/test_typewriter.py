"""The typewriter in a terminal: reached from the parts menu, a margin set, a line with a bold
and an underlined word, the port switched, a second line; the two printer files are compared
byte for byte with what the keys asked for."""
import os
import shutil
import tempfile
import unittest

from harness import Session, answer_first_start

BINARY = os.path.abspath(os.environ["FERROLIN_BINARY"])

ESC = b"\x1b"
RESET = ESC + b"@\x00"
ALERT_OFF = ESC + b"8\x00"
BOLD_ON, BOLD_OFF = ESC + b"E\x00", ESC + b"F\x00"
UNDERLINE_ON, UNDERLINE_OFF = ESC + b"-\x01", ESC + b"-\x00"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TypewriterTest(unittest.TestCase):
    def test_two_lines_with_bold_and_underline_on_two_printers(self):
        data = tempfile.mkdtemp(prefix="ferrolin-e2e-tw-")
        self.addCleanup(shutil.rmtree, data, True)
        with Session(BINARY, data) as s:
            answer_first_start(s)
            s.keys("O")  # Over-The-Counter Retail Parts Sales: the parts menu
            s.wait_for("Typewriter Emulator Function")
            s.keys("T")
            s.wait_for("Keystrike(tm)")
            s.wait_for("Port- LPT1")

            # Left margin at column 5, right margin at column 60.
            s.keys("C-b")
            s.wait_for("Move to left margin with space bar")
            s.keys(*["Space"] * 4, "L")
            s.wait_for("Use space bar to move to right margin")
            s.keys(*["Space"] * 55, "R")
            s.wait_gone("Use space bar to move to right margin")
            self.assertEqual(s.row(23).rstrip(), "    " + "1234567890" * 5 + "123456")

            # Bold on and off around one word, underline around another.
            s.type("Hello ")
            s.keys("F1")
            s.type("bold")
            s.keys("F1")
            s.type(" and ")
            s.keys("F8")
            s.type("under")
            s.keys("F8")
            s.type(" done")
            s.wait_for("Hello bold and under done___")
            self.assertEqual(s.row(21).rstrip(), "          ^   ^    ^    ^")
            s.keys("Enter")
            s.wait_for("At line-2")

            s.keys("C-l")
            s.wait_for("Port- LPT2")
            s.type("Second line")
            s.wait_for("Second line___")
            s.keys("Esc")
            s.wait_for("Typewriter Emulator Function")

            # Every code chosen so far in the line goes before the character of its column,
            # and once more at the line's end.
            codes_b = BOLD_ON
            codes_space = codes_b + BOLD_OFF
            codes_u = codes_space + UNDERLINE_ON
            codes_end = codes_u + UNDERLINE_OFF
            first = (b"    Hello " + codes_b + b"bold" + codes_space + b" and " + codes_u +
                     b"under" + codes_end + b" done" + codes_end + b"\r\n")
            self.assertEqual(read(os.path.join(data, "LPT1.PRN")),
                             RESET + ALERT_OFF + first + ALERT_OFF)
            self.assertEqual(read(os.path.join(data, "LPT2.PRN")),
                             b"    Second line\r\n" + ALERT_OFF + RESET)

            s.keys("Esc")  # leaves the parts menu
            s.wait_for("Quit to DOS")
            s.keys("Q")
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
