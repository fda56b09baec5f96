"""Drives a program in a real xterm on a private Xvfb display and reads back
what xterm shows, cell by cell, through its media copy (CSI i): the print
job writes every row of the screen as UTF-8, a wide character followed by
U+FFFF for its second cell.

    with XDisplay() as display:
        term = Xterm(display, ["prog", "arg"], wide=True, env={...}, cwd=dir)
        term.wait_for("text")            # a Screen once TEXT is shown
        term.keys("F1", "Return")        # xdotool key names
        screen = term.screen()           # screen.rows: 25 lists of 80 cells
        term.window                      # the X window id (for screenshots)
        term.stop()

`wide` starts xterm with -cjk_width: East Asian ambiguous characters take
two cells.  missing_programs() names what is not installed (the callers
skip then).
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

COLUMNS = 80
LINES = 25
PLACEHOLDER = "\uffff"
SESSION_VARIABLES = ("PC98_AMBIGUOUS_WIDTH", "PC98_HEADLESS", "PC98_KEYS", "PC98_SCREEN", "PC98_STATE", "TMUX")


def missing_programs():
    return [p for p in ("Xvfb", "xterm", "xdotool") if shutil.which(p) is None]


class XDisplay:
    """An Xvfb server on a display number it picks itself (-displayfd)."""

    def __init__(self, size="1280x1024x24"):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


class Screen:
    """What xterm shows: rows of cells, a wide character's second cell
    holding PLACEHOLDER.  overflow lists the rows the print job gave more
    than COLUMNS cells (xterm never should)."""

    def __init__(self, data, height=LINES):
        lines = data.decode("utf-8", "replace").split("\n")[:height]
        lines += [""] * (height - len(lines))
        self.overflow = [i for i, l in enumerate(lines) if len(l) > COLUMNS]
        self.rows = [list(l[:COLUMNS]) + [" "] * (COLUMNS - len(l)) for l in lines]

    def line(self, row):
        """The row as text, without the placeholders of wide characters."""
        return "".join(c for c in self.rows[row] if c != PLACEHOLDER)

    def cell(self, row, column):
        return self.rows[row][column]

    def column(self, row, text):
        """The cell where TEXT starts on ROW, or None."""
        at = self.line(row).find(text)
        if at < 0:
            return None
        cells = 0
        for c in self.rows[row]:
            if c == PLACEHOLDER:
                cells += 1
            elif at == 0:
                return cells
            else:
                at -= 1
                cells += 1
        return None

    def find(self, text):
        """(row, column) of the first cell of TEXT, or None."""
        for r in range(len(self.rows)):
            c = self.column(r, text)
            if c is not None:
                return (r, c)
        return None

    def __contains__(self, text):
        return self.find(text) is not None

    def __str__(self):
        return "\n".join("%2d|%s|" % (i, "".join(c for c in row if c != PLACEHOLDER))
                         for i, row in enumerate(self.rows))


class Xterm:
    """One xterm of COLUMNS x HEIGHT cells running a command; extra_args
    go to xterm (fonts, colours)."""

    def __init__(self, display, command, wide=False, env=None, cwd=None, extra_args=(), height=LINES):
        self.display = display
        self.height = height
        self.dir = tempfile.mkdtemp(prefix="xterm-harness-")
        self.print_file = os.path.join(self.dir, "print")
        info = os.path.join(self.dir, "info")
        # A session of its own that asks the terminal how wide it draws,
        # whatever the caller's environment holds; ENV may set them still.
        base = {k: v for k, v in os.environ.items() if k not in SESSION_VARIABLES}
        base.update(env or {})
        base.update({"DISPLAY": display.name, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        # The child notes its terminal and window, then becomes the program.
        starter = 'tty > "$1.tmp"; echo "$WINDOWID" >> "$1.tmp"; mv "$1.tmp" "$1"; shift; exec "$@"'
        args = ["xterm", "-geometry", "%dx%d" % (COLUMNS, height), "-u8", "+sb",
                "-xrm", "XTerm*printerCommand: cat > '%s.tmp' && mv '%s.tmp' '%s'"
                % (self.print_file, self.print_file, self.print_file),
                "-xrm", "XTerm*printAttributes: 0",
                "-xrm", "XTerm*printerAutoClose: true",
                "-xrm", "XTerm*printerExtent: true"]
        args += ["-cjk_width"] if wide else ["+cjk_width"]
        args += list(extra_args)
        args += ["-e", "sh", "-c", starter, "sh", info] + list(command)
        self.proc = subprocess.Popen(args, env=base, cwd=cwd, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 10
        while not os.path.exists(info):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.stop()
                raise RuntimeError("xterm did not start its command")
            time.sleep(0.05)
        with open(info) as f:
            self.tty, self.window = f.read().split()[:2]
        self._xdotool("windowfocus", self.window)

    def _xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        subprocess.run(["xdotool"] + list(args), env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def keys(self, *names):
        """Presses keys by their X names: F1 shift+F2 Return Escape Down End."""
        for name in names:
            self._xdotool("key", "--clearmodifiers", name)
            time.sleep(0.05)

    def screen(self, timeout=5):
        """The screen as xterm shows it now, by a media copy."""
        if os.path.exists(self.print_file):
            os.unlink(self.print_file)
        if self.proc.poll() is not None:
            raise RuntimeError("xterm has ended: its program ended or failed")
        try:
            with open(self.tty, "wb", buffering=0) as t:
                t.write(b"\x1b[i")
        except OSError as e:
            raise RuntimeError("xterm's terminal is gone: %s" % e) from e
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.print_file):
            if time.monotonic() > deadline:
                raise RuntimeError("xterm printed nothing")
            time.sleep(0.02)
        with open(self.print_file, "rb") as f:
            return Screen(f.read(), self.height)

    def wait_for(self, text, timeout=10, gone=False):
        """The screen once it shows TEXT (or no longer does) and has stopped
        changing; raises after TIMEOUT."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if (text in s) != gone:
                while time.monotonic() < deadline:
                    time.sleep(0.15)  # the rest of the picture may follow
                    again = self.screen()
                    if again.rows == s.rows:
                        break
                    s = again
                return s
            if time.monotonic() > deadline:
                raise AssertionError("%r %s; xterm shows:\n%s"
                                     % (text, "stays" if gone else "did not appear", s))
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
