"""A print spooler of the tests' own: cupsd started on a scratch configuration that listens on
a socket in a scratch folder only, with queues added by lpadmin, for tests that print through
lp as a shop would."""
import os
import shutil
import subprocess
import tempfile
import time

SBIN_PATH = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
TOOLS = ("cupsd", "lpadmin", "lp", "lpq", "cupsaccept")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t, path=SBIN_PATH) is None]


class ScratchCups:
    """Use as a context manager; raises RuntimeError when cupsd does not come up."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ferrolin-cups-")
        self.socket = os.path.join(self.dir, "cups.sock")
        self.env = {**os.environ, "CUPS_SERVER": self.socket, "PATH": SBIN_PATH}
        self.proc = None

    def __enter__(self):
        etc = os.path.join(self.dir, "etc")
        for d in ("etc", "spool", "tmp", "cache", "state", "log"):
            os.mkdir(os.path.join(self.dir, d))
        with open(os.path.join(etc, "cupsd.conf"), "w") as f:
            f.write(f"Listen {self.socket}\nLogLevel warn\nDefaultAuthType None\n"
                    "WebInterface No\nBrowsing No\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                    "  </Limit>\n</Policy>\n")
        d = self.dir
        with open(os.path.join(etc, "cups-files.conf"), "w") as f:
            f.write(f"ServerRoot {etc}\nRequestRoot {d}/spool\nTempDir {d}/tmp\n"
                    f"CacheDir {d}/cache\nStateDir {d}/state\nAccessLog {d}/log/access_log\n"
                    f"ErrorLog {d}/log/error_log\nPageLog {d}/log/page_log\n"
                    f"SystemGroup {'root' if os.geteuid() == 0 else os.getgid()}\n")
        self.proc = subprocess.Popen(
            [shutil.which("cupsd", path=SBIN_PATH), "-f", "-c", os.path.join(etc, "cupsd.conf"),
             "-s", os.path.join(etc, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            if os.path.exists(self.socket) and self.run("lpstat", "-r").returncode == 0:
                return self
            time.sleep(0.1)
        self.__exit__()
        raise RuntimeError("cupsd did not start")

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, True)

    def run(self, *args):
        return subprocess.run(args, capture_output=True, text=True, env=self.env)

    def add_held_queue(self, name):
        """A queue that accepts jobs and keeps them (its printer stopped), so that they can be
        looked at."""
        for args in (("lpadmin", "-p", name, "-v", "file:///dev/null", "-m", "raw"),
                     ("cupsaccept", name)):
            done = self.run(*args)
            if done.returncode != 0:
                raise RuntimeError(f"{' '.join(args)}: {done.stderr}")

    def job_titles(self, queue):
        """The titles of the jobs waiting in the queue, oldest first."""
        out = self.run("lpq", "-P", queue).stdout.splitlines()
        head = next((i for i, l in enumerate(out) if l.startswith("Rank")), None)
        if head is None:
            return []
        col = out[head].index("File(s)")
        end = out[head].index("Total Size")
        return [l[col:end].strip() for l in out[head + 1:] if l.strip()]
