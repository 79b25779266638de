"""Drives the built program in a tmux session, as an operator at a terminal would."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time

# tmux key names for the keys the screens use.
KEYS = {
    "Enter": "Enter", "Esc": "Escape", "Tab": "Tab", "BTab": "BTab", "BSpace": "BSpace",
    "Up": "Up", "Down": "Down", "Left": "Left", "Right": "Right",
    "Home": "Home", "End": "End", "PgUp": "PPage", "PgDn": "NPage", "Del": "DC", "Ins": "IC",
    **{f"F{n}": f"F{n}" for n in range(1, 13)},
}


class Session:
    def __init__(self, binary, data_dir, args=(), env=None, name=None, width=80, height=25,
                 prefix=()):
        """`prefix`: words the program is started through (another user, for example)."""
        self.name = name or f"ferrolin-e2e-{os.getpid()}-{int(time.time() * 1000) % 100000}"
        self.data_dir = data_dir
        self.rc_file = os.path.join(tempfile.mkdtemp(prefix="ferrolin-rc-"), "rc")
        cmd = " ".join(shlex.quote(a)
                       for a in [*prefix, binary, "--data", data_dir, "--quiet", *args])
        envs = " ".join(f"{k}={shlex.quote(v)}" for k, v in (env or {}).items())
        shell = f"{envs} {cmd}; echo $? > {shlex.quote(self.rc_file)}; sleep 600"
        subprocess.run(["tmux", "kill-session", "-t", self.name], stderr=subprocess.DEVNULL)
        subprocess.run(["tmux", "new-session", "-d", "-s", self.name, "-x", str(width),
                        "-y", str(height), "env", "TERM=xterm-256color", "sh", "-c", shell],
                       check=True)
        self.started = time.monotonic()

    def keys(self, *names):
        for n in names:
            subprocess.run(["tmux", "send-keys", "-t", self.name, KEYS.get(n, n)], check=True)
            time.sleep(0.05)

    def type(self, text):
        subprocess.run(["tmux", "send-keys", "-t", self.name, "-l", text], check=True)
        time.sleep(0.05)

    def send_bytes(self, data):
        """The bytes as a terminal would send them, whatever tmux's own key tables say."""
        subprocess.run(["tmux", "send-keys", "-t", self.name, "-H", *(f"{b:02x}" for b in data)],
                       check=True)
        time.sleep(0.05)

    def cursor(self):
        """The cursor as (column, row), both from 1."""
        out = subprocess.run(["tmux", "display", "-p", "-t", self.name,
                              "#{cursor_x} #{cursor_y}"],
                             capture_output=True, text=True, check=True).stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1

    def wait_cursor(self, row, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.cursor()[1] == row:
                return
            time.sleep(0.05)
        raise AssertionError(f"the cursor is at {self.cursor()}, not on row {row}:\n"
                             f"{self.screen()}")

    def screen(self):
        out = subprocess.run(["tmux", "capture-pane", "-p", "-t", self.name],
                             capture_output=True, text=True, check=True).stdout
        return out

    def styled_row(self, n):
        """Row n (from 1) with the terminal's escape sequences for its attributes."""
        out = subprocess.run(["tmux", "capture-pane", "-p", "-e", "-t", self.name],
                             capture_output=True, text=True, check=True).stdout
        return out.split("\n")[n - 1]

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.screen()
            if text in s:
                return s
            if self.exit_code() is not None and text not in s:
                break
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {text!r}; screen:\n{self.screen()}")

    def exit_code(self):
        try:
            with open(self.rc_file) as f:
                v = f.read().strip()
                return int(v) if v else None
        except FileNotFoundError:
            return None

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            rc = self.exit_code()
            if rc is not None:
                return rc
            time.sleep(0.05)
        raise AssertionError(f"program did not end; screen:\n{self.screen()}")

    def row(self, n):
        """Row n (1..25) of the pane, padded to 80 columns."""
        lines = self.screen().split("\n")
        text = lines[n - 1] if n - 1 < len(lines) else ""
        return text.ljust(80)

    def wait_gone(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text not in self.screen():
                return
            time.sleep(0.05)
        raise AssertionError(f"{text!r} stayed on the screen:\n{self.screen()}")

    def wait_change(self, old, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.screen()
            if s != old:
                return s
            time.sleep(0.05)
        raise AssertionError(f"the screen did not change:\n{old}")

    def fields(self, *values):
        """Types each value into its field and moves on with Tab; an empty one leaves the
        field as it stands."""
        for v in values:
            if v:
                self.type(v)
            self.keys("Tab")

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.name], stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


MENU_READY = "Quit to DOS"


def answer_first_start(session, starting_number="1000", timeout=20.0):
    """Answers what a first start asks, up to the main menu: every create question with Y,
    every notice with a key, the starting RO number with Del, the number and End. Gives the
    questions and notices in the order they came."""
    asked = []
    deadline = time.monotonic() + timeout
    number_done = False
    while time.monotonic() < deadline:
        s = session.screen()
        if "Create new one? -Y/N" in s:
            q = [l for l in s.split("\n") if "Create new one? -Y/N" in l][0].strip()
            asked.append(q)
            session.keys("Y")
            session.wait_change(s)
        elif "Enter Beginning RO #" in s and not number_done:
            asked.append("Enter Beginning RO #")
            session.keys("Del")
            session.type(starting_number)
            session.keys("End")
            session.wait_for("Enter Beginning RO #----------    " + starting_number)
            session.keys("x")
            number_done = True
        elif "PUSH ANY KEY" in s:
            line = [l for l in s.split("\n") if "PUSH ANY KEY" in l][0].strip()
            asked.append(line)
            session.keys("x")
            session.wait_change(s)
        elif MENU_READY in s and "Repair Order & Inventory Database System" in s:
            return asked
        elif session.exit_code() is not None:
            raise AssertionError(f"program ended during start-up:\n{s}")
        time.sleep(0.05)
    raise AssertionError(f"start-up did not reach the main menu:\n{session.screen()}")


def time_to_menu(binary, data_dir, idle_seconds=0.0):
    """Starts the program on a pseudo terminal of 80 x 25 and measures the milliseconds until
    the main menu has been written; with idle_seconds also the processor time it takes while
    the menu waits for a key. Quits the program; gives (ms, cpu_seconds, exit code)."""
    import fcntl
    import pty
    import select
    import struct
    import termios
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(binary, [binary, "--data", data_dir, "--quiet"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    out = b""
    ms = None
    # The select letter is drawn in its own colour: look for the rest of the item.
    while ms is None:
        r, _, _ = select.select([fd], [], [], 10)
        if not r:
            break
        out += os.read(fd, 65536)
        if b"uit to DOS" in out and b"Database System" in out:
            ms = (time.monotonic() - t0) * 1000.0

    def cpu_ticks():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    cpu = None
    if ms is not None and idle_seconds > 0:
        time.sleep(0.3)
        c0 = cpu_ticks()
        end = time.monotonic() + idle_seconds
        while time.monotonic() < end:
            r, _, _ = select.select([fd], [], [], 0.5)
            if r:
                os.read(fd, 65536)
        cpu = (cpu_ticks() - c0) / os.sysconf("SC_CLK_TCK")
    os.write(fd, b"Q")
    deadline = time.monotonic() + 10
    code = None
    while time.monotonic() < deadline:
        try:
            r, _, _ = select.select([fd], [], [], 0.2)
            if r:
                os.read(fd, 65536)
        except OSError:
            pass
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            code = os.waitstatus_to_exitcode(status)
            break
    if code is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    os.close(fd)
    return ms, cpu, code


def files_tool(*args):
    """Runs ferrolin-files (built beside the program) with the arguments."""
    tool = os.path.join(os.path.dirname(os.path.abspath(os.environ["FERROLIN_BINARY"])),
                        "ferrolin-files")
    return subprocess.run([tool, *args], capture_output=True, text=True)


def index_keys(base, index):
    """The keys of a table's index in key order, as `ferrolin-files keys` lists them."""
    out = files_tool("keys", base, str(index)).stdout
    return [line.split('"')[1].rstrip() for line in out.splitlines() if line.startswith('"')]


def add_new_part(s, number, *values, last=False):
    """Adds a part on the part form: its number, then the values of the new entry field by
    field from Location on (empty ones left as they stand), End to store it, then E after the
    last part or M for another one."""
    s.wait_for("Enter the full part number")
    s.type(number)
    s.keys("Tab")
    s.wait_for("NEW ENTRY")
    s.fields(*values[:-1])
    if values[-1]:
        s.type(values[-1])
    s.keys("End")
    s.wait_for("OPTIONS- Push:")
    s.keys("E" if last else "M")
    if not last:
        s.wait_gone("NEW ENTRY")


def fresh_dir(test, prefix="ferrolin-e2e-"):
    """A new empty directory, removed when the test ends."""
    d = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, d, True)
    return d


def shop_small_files(data):
    """The small files of a shop that has set up its parts side."""
    with open(os.path.join(data, "INVNUM.QVX"), "w") as f:
        f.write("1001\r\n")
    with open(os.path.join(data, "CLASS1.QVX"), "wb") as f:
        f.write(bytes(1302))
