"""The web server's test archive and a running `skdisk serve` over it."""
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Archive:
    """The fixture's images and catalogue in a fresh directory."""

    def __init__(self, build):
        self.build = build
        self.skdisk = os.path.join(build, "bin", "skdisk")
        self.tmp = tempfile.TemporaryDirectory(prefix="serve-test-")
        self.dir = self.tmp.name
        subprocess.run([os.path.join(build, "tests", "serve_fixture"), self.dir], check=True)
        self.db = os.path.join(self.dir, "archive.db")

    def sk(self, *args):
        return subprocess.run([self.skdisk, *args], capture_output=True)


class Server:
    """skdisk serve on a free loopback port; its log read back on stop."""

    def __init__(self, archive):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.log_path = os.path.join(archive.dir, "server-%d.log" % self.port)
        self.log_file = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [archive.skdisk, "serve", "--listen", "127.0.0.1:%d" % self.port, archive.db], stderr=self.log_file)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server did not start")

    def get(self, path, headers=None):
        """(status, headers, body) of a GET; errors are answers too."""
        req = urllib.request.Request(self.base + path, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=20) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def alive(self):
        return self.proc.poll() is None and self.get("/")[0] == 200

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=30)
        self.log_file.close()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return code, f.read()
