#!/usr/bin/env python3
"""Makes the README's pictures: TX5 and TXENV on the demo machine in a real
xterm (80x20, ambiguous-width characters narrow, and one screen with them
wide) under a private Xvfb, each screen taken with ImageMagick's
`import -window` into docs/screens/.

Usage: docs/screens/make_screens.py [BUILD_DIR]   (default: build)
Needs a built tree and, on Debian: xterm xvfb xdotool imagemagick
fonts-dejavu-core fonts-vlgothic (DejaVu Sans Mono for the one-cell
characters, VL Gothic for kanji and kana).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import xterm_harness as xh  # noqa: E402
from xterm_screens import make_machine  # noqa: E402

XTERM_LOOK = ["-fa", "DejaVu Sans Mono", "-fd", "VL Gothic", "-fs", "11",
              "-bg", "black", "-fg", "white", "-cr", "white", "-b", "4"]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    missing = xh.missing_programs() + [p for p in ("import", "fc-list") if shutil.which(p) is None]
    if missing:
        sys.exit("make_screens: %s not installed" % ", ".join(missing))
    fonts = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True).stdout
    if "VL Gothic" not in fonts or "DejaVu Sans Mono" not in fonts:
        sys.exit("make_screens: the fonts VL Gothic and DejaVu Sans Mono are needed")
    if not os.path.exists(os.path.join(build, "bin", "tx5")):
        sys.exit("make_screens: %s/bin/tx5 is missing (build first)" % build)

    run = tempfile.mkdtemp(prefix="make-screens-")
    try:
        env = make_machine(build, root, run)
        with xh.XDisplay() as display:
            def start(wide):
                return xh.Xterm(display, [os.path.join(build, "bin", "tx5"), "/D"], env=env, wide=wide,
                                cwd=os.path.join(run, "TX5"), extra_args=XTERM_LOOK, height=20)

            def shoot(name, text):
                term.wait_for(text)
                time.sleep(0.3)  # xterm paints after the screen has the text
                out = os.path.join(here, name + ".png")
                subprocess.run(["import", "-window", term.window, "-colors", "32", "PNG8:" + out], check=True,
                               env=dict(os.environ, DISPLAY=display.name))
                print("%s: %d bytes" % (os.path.relpath(out, root), os.path.getsize(out)))

            term = start(wide=False)
            try:
                shoot("drive_select", "ドライブ指定")
                term.keys("Right", "Return")
                shoot("sk_list", "『春の港町』")
                term.keys("End")
                shoot("sk_help", "オンラインヘルプを終了")
                term.keys("Escape")
                term.wait_for("オンラインヘルプを終了", gone=True)
                term.keys("shift+F5")
                shoot("sk_attributes", "属性ON/OFF")
                term.keys("Escape")
                term.wait_for("属性ON/OFF", gone=True)
                term.keys("Escape")
                term.wait_for("ドライブ指定")
                term.keys("Right", "Return")
                term.wait_for("MEMO    .TXT")
                term.keys("Return")
                shoot("dos_list", "ディレクトリ名 : C:\\*.*")
                term.keys("d")
                shoot("dos_delete", "選択されたファイルを削除します")
                term.keys("Escape")
                term.wait_for("選択されたファイルを削除します", gone=True)
                term.keys("Escape")
                term.wait_for("ディレクトリ指定")
                term.keys("Escape")
                term.wait_for("E設定")
                term.keys("F1")
                shoot("txenv", "文字対応表ファイル名")
                term.keys("Escape")
                term.wait_for("E設定")
                term.keys("F10")
            finally:
                term.stop()
            # The same list where ambiguous-width characters are wide.
            term = start(wide=True)
            try:
                term.wait_for("ドライブ指定")
                term.keys("Right", "Return")
                shoot("sk_list_wide", "『春の港町』")
                term.keys("Escape", "F10")
            finally:
                term.stop()
    finally:
        shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
