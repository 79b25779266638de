"""A scratch PostgreSQL server for the chain's tests: initdb into a temporary directory, a Unix
socket only (no TCP), stopped when the test ends. As root the server runs as the postgres user,
which Debian's package makes (the server refuses to run as root)."""
import glob
import os
import pwd
import shutil
import subprocess
import tempfile


def server_bin():
    """The directory of Debian's server programs (initdb, pg_ctl), newest version first."""
    for d in sorted(glob.glob("/usr/lib/postgresql/*/bin"), reverse=True):
        if os.path.exists(os.path.join(d, "initdb")):
            return d
    return None


class PgServer:
    def __init__(self):
        self.bin = server_bin()
        if self.bin is None:
            raise RuntimeError("no PostgreSQL server installed (Debian package postgresql)")
        self.root = tempfile.mkdtemp(prefix="ferrolin-pg-")
        self.data = os.path.join(self.root, "data")
        self.sock = os.path.join(self.root, "sock")
        os.mkdir(self.sock)
        self.prefix = []
        if os.geteuid() == 0:
            pw = pwd.getpwnam("postgres")
            os.chown(self.root, pw.pw_uid, pw.pw_gid)
            os.chown(self.sock, pw.pw_uid, pw.pw_gid)
            self.prefix = ["runuser", "-u", "postgres", "--"]
        self.owner = "chainowner"
        self._run([os.path.join(self.bin, "initdb"), "-D", self.data, "-U", self.owner,
                   "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8"])
        self.start()

    def _run(self, cmd, **kw):
        return subprocess.run(self.prefix + cmd, check=True, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, **kw)

    def start(self):
        opts = f"-c listen_addresses='' -k {self.sock} -c fsync=off -c max_connections=40"
        self._run([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-o", opts, "-w",
                   "-l", os.path.join(self.root, "log"), "start"])

    def stop(self):
        subprocess.run(self.prefix + [os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-w",
                                      "-m", "fast", "stop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def conninfo(self, db="postgres", user=None):
        return f"host={self.sock} dbname={db} user={user or self.owner}"

    def psql(self, sql, db="postgres", user=None):
        """Rows of a query, tab-separated fields, NULL as the empty marker \\N."""
        out = subprocess.run(["psql", "-X", "-q", "-At", "-F", "\t", "-P", "null=\\N",
                              "-v", "ON_ERROR_STOP=1", "-d", self.conninfo(db, user), "-c", sql],
                             check=True, capture_output=True, text=True).stdout
        return [line.split("\t") for line in out.splitlines() if line]

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
