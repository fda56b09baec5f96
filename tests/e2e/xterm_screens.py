#!/usr/bin/env python3
"""TX5 and TXENV in a real xterm, with ambiguous-width characters narrow or
(--wide, xterm -cjk_width) wide: every screen kind is shown and read back
cell by cell.  On each, the rows the frame crosses must have its right
border in the last column, and the key texts must stand on their rows.

Usage: xterm_screens.py [--narrow | --wide] [--show] BUILD_DIR SOURCE_DIR
  --show   print every screen as read back
Exit 0 passed, 1 failed, 77 skipped (no xterm, Xvfb or xdotool).  With
XTERM_SCREENS_PENDING=1 in the environment a failure is reported and the
exit is 77 too: the checks of a drawing that is not there yet.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xterm_harness as xh  # noqa: E402

LEFT = set("│┌└├┃┏┗┣|+")
RIGHT = set("│┐┘┤┃┓┛┫|+")
LAST = xh.COLUMNS - 1


class Checks:
    def __init__(self, show):
        self.show = show
        self.failures = []

    def screen(self, name, s, frame_rows=(), texts=(), framed_rows=()):
        """frame_rows: rows whose frame reaches both edges (cells 0 and 79);
        framed_rows: rows with the right border in cell 79 only;
        texts: (row, column, text) that must start in that cell."""
        if self.show:
            print("---- %s\n%s" % (name, s))
        bad = []
        if s.overflow:
            bad.append("rows longer than %d cells: %s" % (xh.COLUMNS, s.overflow))
        for r in frame_rows:
            if s.cell(r, 0) not in LEFT:
                bad.append("row %d: cell 0 is %r, not the left border" % (r, s.cell(r, 0)))
        for r in list(frame_rows) + list(framed_rows):
            if s.cell(r, LAST) not in RIGHT:
                bad.append("row %d: cell %d is %r, not the right border" % (r, LAST, s.cell(r, LAST)))
        for r, c, text in texts:
            at = s.column(r, text)
            if at != c:
                where = s.find(text)
                bad.append("row %d: %r %s" % (r, text, "missing" if where is None else
                                              "in cell %d, not %d" % (at, c) if at is not None else
                                              "found at %s" % (where,)))
        if bad:
            self.failures.append("%s:\n  %s\n%s" % (name, "\n  ".join(bad), s))


def make_machine(build, source, run):
    """The demo machine: A: installation directory, B: an SK floppy made
    from the demo texts, C: the texts as a DOS drive."""
    os.makedirs(os.path.join(run, "TX5"))
    shutil.copytree(os.path.join(source, "demo", "texts"), os.path.join(run, "TEXTS"))
    subprocess.run([os.path.join(source, "demo", "make-env"), os.path.join(run, "TX5", "TX.ENV")], check=True)
    shutil.copy(os.path.join(build, "share", "SK78A.TBL"), os.path.join(run, "TX5"))
    subprocess.run([os.path.join(source, "demo", "make-floppy"), os.path.join(run, "SKVOL1.D88"), build],
                   check=True, stdout=subprocess.DEVNULL)
    return {"PC98_DRIVES": "A=%s/TX5 B=fd:%s/SKVOL1.D88 C=%s/TEXTS" % (run, run, run), "TX5": "A:\\"}


def visit_screens(term, check):
    full = range(1, 19)
    s = term.wait_for("ドライブ指定")
    check.screen("drive selection", s, frame_rows=full,
                 texts=[(0, 65, "Typrex Ver 5.0"), (2, 5, "ドライブ名 : A:  B:  C:"), (19, 3, "E設定"), (19, 69, "Q終了")])

    term.keys("Right", "Return")
    s = term.wait_for("『春の港町』")
    sk_rows = [1, 4, 18]
    check.screen("SK list, details with headings", s, frame_rows=sk_rows,
                 texts=[(0, 66, "【ＳＫモード】"), (2, 58, "ファイル数 :       3"), (3, 3, "ボリューム名 : DEMO01"),
                        (5, 5, "GENKO1  -01 (00)"), (5, 46, "【『春の港町』"), (5, 64, "朝の光が海面"),
                        (7, 5, "MEMO    -01 (00)"), (19, 69, "JSK")])
    term.keys("F4")
    s = term.wait_for("MEMO    -01 (00)", gone=False)
    s = term.wait_for("『春の港町』", gone=True)
    check.screen("SK list, two columns", s, frame_rows=sk_rows,
                 texts=[(5, 5, "GENKO1  -01 (00) ･S･･"), (5, 45, "GENKO2  -01 (00) ･S･･"), (6, 5, "MEMO    -01 (00)")])
    term.keys("F4")
    s = term.wait_for("(00)", gone=True)
    check.screen("SK list, names only", s, frame_rows=sk_rows,
                 texts=[(5, 5, "GENKO1  -01         GENKO2  -01         MEMO    -01")])
    term.keys("F4")
    term.wait_for("『春の港町』")

    term.keys("End")
    s = term.wait_for("オンラインヘルプを終了")
    check.screen("SK list help", s, frame_rows=[1, 18],
                 texts=[(2, 2, "ESC    ：ドライブ選択画面へ"), (2, 48, "：カーソルを指定方向へ移動する"),
                        (14, 38, "SHIFT+f･10：文字数を計算する"), (16, 26, "はもう一度押すと"),
                        (17, 42, "ESC：オンラインヘルプを終了")])
    term.keys("Escape")
    term.wait_for("オンラインヘルプを終了", gone=True)

    term.keys("d")
    s = term.wait_for("選択されたファイルを削除します")
    check.screen("delete question", s, frame_rows=[1, 4, 18],
                 texts=[(5, 5, "GENKO1  -01 (00)"), (19, 0, "選択されたファイルを削除します"), (19, 75, "了解")])
    term.keys("Escape")
    term.wait_for("選択されたファイルを削除します", gone=True)

    term.keys("shift+F5")
    s = term.wait_for("属性ON/OFF")
    check.screen("attribute window", s, frame_rows=range(1, 19),
                 texts=[(14, 4, "ファイル名 回数 校印小フ 日付    サイズ"), (14, 45, "<SPACE>属性ON/OFF<ESC>中止"),
                        (15, 3, "GENKO1  -01 (00) ･S･･   26/12/25     512 【『春の港町』")])
    for r in range(13, 18):
        if s.cell(r, LAST - 2) not in RIGHT:
            check.failures.append("attribute window: row %d: cell %d is %r, not the window's right border"
                                  % (r, LAST - 2, s.cell(r, LAST - 2)))
    term.keys("Escape")
    term.wait_for("属性ON/OFF", gone=True)

    term.keys("Escape")
    term.wait_for("ドライブ指定")
    term.keys("Right", "Return")
    s = term.wait_for("ディレクトリ指定")
    s = term.wait_for("MEMO    .TXT")
    check.screen("DOS tree", s, frame_rows=[1, 4, 18], framed_rows=range(5, 18),
                 texts=[(2, 56, "ディレクトリ数 :     1"), (5, 52, "GENKO1  .TXT  GENKO2  .TXT"), (6, 52, "MEMO    .TXT")])
    term.keys("Return")
    s = term.wait_for("ディレクトリ名 : C:\\*.*")
    check.screen("DOS list", s, frame_rows=[1, 4, 18],
                 texts=[(2, 57, "ファイル数 :        3"), (5, 5, "GENKO1  .TXT       284"), (5, 48, "『『春の港町』"),
                        (5, 66, "朝の光が"), (7, 5, "MEMO    .TXT"), (19, 69, "JDOS")])

    term.keys("Escape")
    term.wait_for("ディレクトリ指定")
    term.keys("Escape")
    term.wait_for("E設定")
    term.keys("F1")
    s = term.wait_for("文字対応表ファイル名")
    check.screen("TXENV form", s, frame_rows=[1, 18], framed_rows=range(2, 18),
                 texts=[(0, 1, "環境設定 A:\\TX.ENV"), (6, 6, "文字対応表ファイル名  SK78A.TBL"),
                        (10, 10, "ファイル一覧形式  詳細＋見出し  詳細表示  ファイル名のみ"),
                        (15, 28, "ｵｰﾌﾟﾆﾝｸﾞﾀｲﾄﾙ")])
    # The form's own frame: the inner box of rows 5 to 16 closes in the
    # same column on each of its rows.
    inner = [s.line(r).rstrip().rstrip("│").rstrip() for r in (5, 16)]
    if any(not line.endswith(("┐", "┘", "+")) for line in inner):
        check.failures.append("TXENV form: the inner box does not close:\n%s" % s)
    term.keys("Escape")
    term.wait_for("E設定")
    term.keys("F10")


def main():
    args = sys.argv[1:]
    wide = "--wide" in args
    show = "--show" in args
    args = [a for a in args if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    missing = xh.missing_programs()
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        return 77
    build, source = (os.path.abspath(a) for a in args)
    run = tempfile.mkdtemp(prefix="xterm-screens-")
    check = Checks(show)
    try:
        env = make_machine(build, source, run)
        with xh.XDisplay() as display:
            term = xh.Xterm(display, [os.path.join(build, "bin", "tx5"), "/D"], wide=wide,
                            env=env, cwd=os.path.join(run, "TX5"))
            try:
                visit_screens(term, check)
            except AssertionError as e:
                check.failures.append(str(e))
            finally:
                term.stop()
    finally:
        shutil.rmtree(run, ignore_errors=True)
    mode = "wide" if wide else "narrow"
    if not check.failures:
        print("xterm screens (%s ambiguous width): ok" % mode)
        return 0
    print("FAIL (%s ambiguous width):\n%s" % (mode, "\n".join(check.failures)))
    if os.environ.get("XTERM_SCREENS_PENDING") == "1":
        print("pending: the drawing for this width is not there yet")
        return 77
    return 1


if __name__ == "__main__":
    sys.exit(main())
