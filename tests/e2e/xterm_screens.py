#!/usr/bin/env python3
"""TX5 and TXENV in a real xterm, with ambiguous-width characters narrow or
(--wide, xterm -cjk_width) wide: every screen kind is shown and read back
cell by cell.  On each, the rows the frame crosses must have its right
border in the last column, the key texts must start in their cells, and
every cell must be the one the machine holds (the same keys run headless
and dumped), an ambiguous-width character's aside.

Usage: xterm_screens.py [--narrow | --wide] [--show] BUILD_DIR SOURCE_DIR
  --show   print every screen as read back
Exit 0 passed, 1 failed, 77 skipped (no xterm, Xvfb or xdotool).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata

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
        framed_rows: (row, column) of further right borders;
        texts: (row, column, text) that must start in that cell."""
        if self.show:
            print("---- %s\n%s" % (name, s))
        bad = []
        if s.overflow:
            bad.append("rows longer than %d cells: %s" % (xh.COLUMNS, s.overflow))
        for r in frame_rows:
            if s.cell(r, 0) not in LEFT:
                bad.append("row %d: cell 0 is %r, not the left border" % (r, s.cell(r, 0)))
        for r, c in [(r, LAST) for r in frame_rows] + list(framed_rows):
            if s.cell(r, c) not in RIGHT:
                bad.append("row %d: cell %d is %r, not a right border" % (r, c, s.cell(r, c)))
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


# Keys by X name and the headless script's name for the same key.
SCRIPT_KEYS = {"Right": "<RIGHT>", "Return": "<RET>", "Escape": "<ESC>", "End": "<HELP>",
               "F1": "<F1>", "F4": "<F4>", "F10": "<F10>", "shift+F5": "<S-F5>", "d": "d"}

FULL = range(1, 19)
SK_ROWS = [1, 4, 18]

# The walk through the screens: keys, then the text to wait for (or, with
# gone, to wait to go away), then what to check; a step with a name is
# checked and compared with the machine's own screen.
STEPS = [
    dict(keys=[], wait="ドライブ指定", name="drive selection", frame_rows=FULL,
         texts=[(0, 65, "Typrex Ver 5.0"), (2, 5, "ドライブ名 : A:  B:  C:"), (19, 3, "E設定"), (19, 69, "Q終了")]),
    dict(keys=["Right", "Return"], wait="『春の港町』", name="SK list, details with headings",
         frame_rows=SK_ROWS,
         texts=[(0, 66, "【ＳＫモード】"), (2, 58, "ファイル数 :       3"), (3, 3, "ボリューム名 : DEMO01"),
                (5, 5, "GENKO1  -01 (00)"), (5, 46, "【『春の港町』"), (5, 64, "朝の光が海面"),
                (7, 5, "MEMO    -01 (00)"), (19, 69, "JSK")]),
    dict(keys=["F4"], wait="『春の港町』", gone=True, name="SK list, two columns", frame_rows=SK_ROWS,
         texts=[(5, 5, "GENKO1  -01 (00) ･S･･"), (5, 45, "GENKO2  -01 (00) ･S･･"), (6, 5, "MEMO    -01 (00)")]),
    dict(keys=["F4"], wait="(00)", gone=True, name="SK list, names only", frame_rows=SK_ROWS,
         texts=[(5, 5, "GENKO1  -01         GENKO2  -01         MEMO    -01")]),
    dict(keys=["F4"], wait="『春の港町』"),
    dict(keys=["End"], wait="オンラインヘルプを終了", name="SK list help", frame_rows=[1, 18],
         texts=[(2, 2, "ESC    ：ドライブ選択画面へ"), (2, 48, "：カーソルを指定方向へ移動する"),
                (14, 38, "SHIFT+f･10：文字数を計算する"), (16, 26, "はもう一度押すと"),
                (17, 42, "ESC：オンラインヘルプを終了")]),
    dict(keys=["Escape"], wait="オンラインヘルプを終了", gone=True),
    dict(keys=["d"], wait="選択されたファイルを削除します", name="delete question", frame_rows=SK_ROWS,
         texts=[(5, 5, "GENKO1  -01 (00)"), (19, 0, "選択されたファイルを削除します"), (19, 75, "了解")]),
    dict(keys=["Escape"], wait="選択されたファイルを削除します", gone=True),
    # The window's own frame closes two cells before the edge.
    dict(keys=["shift+F5"], wait="属性ON/OFF", name="attribute window", frame_rows=FULL,
         framed_rows=[(r, xh.COLUMNS - 3) for r in range(13, 18)],
         texts=[(14, 4, "ファイル名 回数 校印小フ 日付    サイズ"), (14, 45, "<SPACE>属性ON/OFF<ESC>中止"),
                # The date between is the day the demo floppy was made.
                (15, 3, "GENKO1  -01 (00) ･S･･   "), (15, 40, "512 【『春の港町』")]),
    dict(keys=["Escape"], wait="属性ON/OFF", gone=True),
    dict(keys=["Escape"], wait="ドライブ指定"),
    # Row 3 holds the host disk's free space, which changes under us; the
    # directory's files at the right are shown only once no key is waiting,
    # which in the headless run is never.
    dict(keys=["Right", "Return"], wait="MEMO    .TXT", name="DOS tree", frame_rows=SK_ROWS,
         framed_rows=[(r, LAST) for r in range(5, 18)],
         volatile=[(3, 0, LAST)] + [(r, 51, LAST - 1) for r in range(5, 18)],
         texts=[(2, 56, "ディレクトリ数 :     1"), (5, 52, "GENKO1  .TXT  GENKO2  .TXT"), (6, 52, "MEMO    .TXT")]),
    dict(keys=["Return"], wait="ディレクトリ名 : C:\\*.*", name="DOS list", frame_rows=SK_ROWS,
         texts=[(2, 57, "ファイル数 :        3"), (5, 5, "GENKO1  .TXT       284"), (5, 48, "『『春の港町』"),
                (5, 66, "朝の光が"), (7, 5, "MEMO    .TXT"), (19, 69, "JDOS")]),
    dict(keys=["Escape"], wait="ディレクトリ指定"),
    dict(keys=["Escape"], wait="E設定"),
    # TXENV's form: its own box of rows 5 to 16 closes two cells before the edge.
    dict(keys=["F1"], wait="文字対応表ファイル名", name="TXENV form", frame_rows=[1, 18],
         framed_rows=[(r, LAST) for r in range(2, 18)] + [(r, xh.COLUMNS - 3) for r in range(5, 17)],
         texts=[(0, 1, "環境設定 A:\\TX.ENV"), (6, 6, "文字対応表ファイル名  SK78A.TBL"),
                (10, 10, "ファイル一覧形式  詳細＋見出し  詳細表示  ファイル名のみ"),
                (15, 28, "ｵｰﾌﾟﾆﾝｸﾞﾀｲﾄﾙ")]),
    dict(keys=["Escape"], wait="E設定"),
    dict(keys=["F10"]),
]


def visit_screens(term, shown):
    """Appends to SHOWN the screens of the named steps, as xterm shows them."""
    for step in STEPS:
        term.keys(*step["keys"])
        if "wait" in step:
            s = term.wait_for(step["wait"], gone=step.get("gone", False))
            if "name" in step:
                shown.append(s)


def machine_screens(build, env, cwd):
    """The screens of the named steps as the machine holds them: the same
    keys in a headless run, dumped."""
    script = "".join("".join(SCRIPT_KEYS[k] for k in step["keys"]) + ("<DUMP>" if "name" in step else "")
                     for step in STEPS)
    with tempfile.TemporaryDirectory() as work:
        keys, dump = os.path.join(work, "keys"), os.path.join(work, "dump")
        with open(keys, "w") as f:
            f.write(script)
        run_env = {k: v for k, v in os.environ.items() if k not in xh.SESSION_VARIABLES}
        run_env.update(env, PC98_HEADLESS="1", PC98_KEYS=keys, PC98_SCREEN=dump)
        subprocess.run([os.path.join(build, "bin", "tx5"), "/D"], env=run_env, cwd=cwd,
                       stdout=subprocess.DEVNULL)
        if not os.path.exists(dump):
            return []
        with open(dump, encoding="utf-8") as f:
            text = f.read()
    screens = []
    for block in text.split("==== dump ")[1:]:
        head, _, body = block.partition("\n")
        if "<DUMP>" in head:
            screens.append(body.split("\n")[:-1] if body.endswith("\n") else body.split("\n"))
    return screens


def cells_of(text):
    """The cells a row of text takes with ambiguous characters narrow."""
    cells = []
    for ch in text:
        cells.append(ch)
        if unicodedata.east_asian_width(ch) in "WF":
            cells.append(xh.PLACEHOLDER)
    return cells


def compare(check, name, shown, held, volatile=()):
    """Every cell xterm shows is the machine's, but for an ambiguous-width
    character (and the blank after it), which a wide terminal may get in
    another form, and the VOLATILE areas (row, first cell, last cell)."""
    bad = []
    for r, row in enumerate(held):
        want = cells_of(row)  # the dump leaves out trailing blanks
        if len(want) > xh.COLUMNS:
            bad.append("row %d of the machine's screen is %d cells" % (r, len(want)))
            continue
        want += [" "] * (xh.COLUMNS - len(want))
        for c in range(xh.COLUMNS):
            if any(r == vr and first <= c <= last for vr, first, last in volatile):
                continue
            if unicodedata.east_asian_width(want[c]) == "A" or (
                    c > 0 and want[c] == " " and unicodedata.east_asian_width(want[c - 1]) == "A"):
                continue
            if shown.cell(r, c) != want[c]:
                bad.append("row %d cell %d: %r, the machine has %r" % (r, c, shown.cell(r, c), want[c]))
                break
    if bad:
        check.failures.append("%s, against the machine's screen:\n  %s\n%s\n%s" % (
            name, "\n  ".join(bad), shown, "\n".join("%2d|%s|" % (i, l) for i, l in enumerate(held))))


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
            shown = []
            try:
                visit_screens(term, shown)
            except (AssertionError, RuntimeError, subprocess.CalledProcessError) as e:
                check.failures.append("after %d screens: %s" % (len(shown), e))
            finally:
                term.stop()
        held = machine_screens(build, env, os.path.join(run, "TX5"))
        named = [step for step in STEPS if "name" in step]
        if len(held) != len(named):
            check.failures.append("the headless run dumped %d screens, not %d" % (len(held), len(named)))
        for step, s, h in zip(named, shown, held):
            check.screen(step["name"], s, **{k: step[k] for k in ("frame_rows", "framed_rows", "texts") if k in step})
            compare(check, step["name"], s, h, step.get("volatile", ()))
    finally:
        shutil.rmtree(run, ignore_errors=True)
    mode = "wide" if wide else "narrow"
    if not check.failures:
        print("xterm screens (%s ambiguous width): ok" % mode)
        return 0
    print("FAIL (%s ambiguous width):\n%s" % (mode, "\n".join(check.failures)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
