"""Drives the built program in a tmux session, as an operator at a terminal would."""
import os
import shlex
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
    def __init__(self, binary, data_dir, args=(), env=None, name=None, width=80, height=25):
        self.name = name or f"ferrolin-e2e-{os.getpid()}-{int(time.time() * 1000) % 100000}"
        self.data_dir = data_dir
        self.rc_file = os.path.join(tempfile.mkdtemp(prefix="ferrolin-rc-"), "rc")
        cmd = " ".join(shlex.quote(a) for a in [binary, "--data", data_dir, "--quiet", *args])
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

    def screen(self):
        out = subprocess.run(["tmux", "capture-pane", "-p", "-t", self.name],
                             capture_output=True, text=True, check=True).stdout
        return out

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

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.name], stderr=subprocess.DEVNULL)
