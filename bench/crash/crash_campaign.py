#!/usr/bin/env python3
"""Crash-point campaign: every writing operation of the suite is killed at
each write-like system call in turn, and fed I/O errors there, through
strace's fault injection.  After each run the images are used once more
(which finishes or drops what a killed run left), then checked: each must
show its old or its new state, fsck clean, nothing left beside it, and the
exit status must tell the truth.

Usage: crash_campaign.py [BUILD-DIR] [--only REGEX] [--jobs N] [--modes kill,eio,enospc]
                         [--stride K] [--point SYSCALL:N:MODE --keep DIR] [--list]
Needs strace (Debian: apt-get install strace).  See README.md beside it.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

SYSCALLS = [
    "write", "writev", "pwrite64", "pwritev", "pwritev2", "fsync", "fdatasync", "sync_file_range",
    "msync", "rename", "renameat", "renameat2", "unlink", "unlinkat", "link", "linkat", "openat",
    "creat", "ftruncate", "truncate", "fallocate", "copy_file_range", "mkdir", "mkdirat", "setxattr",
    "fsetxattr", "lsetxattr", "removexattr", "fremovexattr", "lremovexattr", "utimensat",
]
STAGING_MARK = ".skdisk-"  # in the name of extract's hidden folder of an image's files
HANG_SECONDS = 120  # a run still going then counts as hung
MODES = {"kill": "signal=KILL", "eio": "error=EIO", "enospc": "error=ENOSPC"}

# Files the template holds; anything else found after a run that the clean
# run did not make is a leftover.
TEMPLATE_TEXTS = ("NEW.TXT", "BIG.TXT")


@dataclass
class Op:
    name: str
    argv: list            # {W} is the run's folder, {BIN} the programs
    images: list          # image files (relative to {W}) whose state is checked
    keys: str = None      # key script for a headless run (None: no keys, standard input empty)
    unit: str = "op"      # "op": lands as one; "file": each file on its own (a copy of several)
    report: str = "exit"  # "exit": the exit status says old (non-zero) or new (0); "screen": told on screen
    drives: str = "A={W}/TX5 B=fd:{W}/b.img C=fd:{W}/c.img"
    dos_outputs: bool = False  # files appearing in the DOS drive are outputs (each whole or absent)
    outputs: list = field(default_factory=list)  # host files or folders (relative to {W}) the operation
                          # writes: each file in them is old, new (bytes and mtime) or absent
    stdin: str = None     # a file (relative to {W}) given as standard input
    stdout: str = None    # a file (relative to {W}) standard output goes to: as through a shell's
                          # redirection, it cannot be whole after a kill; exit 0 must mean whole
    manifests: dict = field(default_factory=dict)  # output -> the images it describes: absent, or
                          # whole JSON Lines with a record for each image (a failed run's differ)
    spared: tuple = ()    # calls that are not the disk's: a FUSE server answers the kernel with
                          # writev on /dev/fuse, and a reply lost there hangs its caller for good
    client: list = None   # a server's operation: argv (the server) runs traced with {MNT} mounted,
                          # client runs untraced once it is up; the exit status is the client's,
                          # or the server's death


def ops():
    sk = ["{BIN}/skdisk"]
    tx = ["{BIN}/tx5", "/d"]
    return [
        Op("skdisk put", sk + ["put", "{W}/b.img", "{W}/TX5/NEW.TXT", "NEW-01"], ["b.img"]),
        Op("skdisk put (long)", sk + ["put", "{W}/b.img", "{W}/TX5/BIG.TXT", "LONG-01"], ["b.img"]),
        Op("skdisk put --force", sk + ["put", "--force", "{W}/b.img", "{W}/TX5/NEW.TXT", "MEMO-01"], ["b.img"]),
        Op("skdisk rm (3 files)", sk + ["rm", "{W}/b.img", "GENKO1-01", "GENKO2-01", "MEMO-01"], ["b.img"]),
        Op("skdisk ren", sk + ["ren", "{W}/b.img", "MEMO-01", "NOTE-01"], ["b.img"]),
        Op("skdisk attrib", sk + ["attrib", "{W}/b.img", "MEMO-01", "--count", "03", "--flags", "K-SF",
                                  "--date", "261222"], ["b.img"]),
        Op("skdisk label", sk + ["label", "{W}/b.img", "-V", "ARCH02", "-t", "INJI"], ["b.img"]),
        Op("skdisk mkfs (over)", sk + ["mkfs", "--force", "{W}/b.img", "-V", "FRESH", "-t", "TEXT"], ["b.img"]),
        Op("skdisk mkfs (new)", sk + ["mkfs", "{W}/new.d88", "-V", "FRESH", "-t", "MULT"], ["new.d88"]),
        Op("skdisk convert", sk + ["convert", "{W}/b.img", "{W}/out.imd"], ["b.img", "out.imd"]),
        Op("skdisk put (imd)", sk + ["put", "{W}/e.imd", "{W}/TX5/NEW.TXT", "NEW-01"], ["e.imd"]),
        Op("skdisk put (imd, long)", sk + ["put", "{W}/e.imd", "{W}/TX5/BIG.TXT", "LONG-01"], ["e.imd"]),
        Op("skdisk rm (imd)", sk + ["rm", "{W}/e.imd", "GENKO1-01", "BIG-01"], ["e.imd"]),
        Op("skdisk label -V (d88)", sk + ["label", "{W}/d.d88", "-V", "ARCH03"], ["d.d88"]),
        Op("skdisk mkfs -V (d88)", sk + ["mkfs", "{W}/new.d88", "-V", "NAMED"], ["new.d88"]),
        Op("skdisk mkfs -V (d88 over)", sk + ["mkfs", "--force", "{W}/d.d88", "-V", "NAMED"], ["d.d88"]),
        Op("skdisk convert to d88", sk + ["convert", "{W}/b.img", "{W}/out.d88"], ["b.img", "out.d88"]),
        Op("skdisk convert --to imd", sk + ["convert", "--to", "imd", "{W}/b.img", "{W}/out.bin"],
           ["b.img", "out.bin"]),
        Op("skdisk convert IN -", sk + ["convert", "--to", "d88", "{W}/b.img", "-"], ["b.img"],
           stdout="piped.d88"),
        Op("skdisk convert - OUT", sk + ["convert", "-", "{W}/out.imd"], ["d.d88", "out.imd"], stdin="d.d88"),
        Op("skdisk put - NAME", sk + ["put", "{W}/b.img", "-", "PIPED-01"], ["b.img"], stdin="TX5/NEW.TXT"),
        Op("skdisk put (2 files)", sk + ["put", "{W}/b.img", "{W}/TX5/NEW.TXT", "{W}/TX5/BIG.TXT"], ["b.img"],
           unit="file"),
        Op("skdisk cp (2 files)", sk + ["cp", "{W}/b.img", "GENKO1-01", "MEMO-01", "{W}/c.img"], ["b.img", "c.img"]),
        Op("skdisk put --utf8 (BOM)", sk + ["put", "--utf8", "{W}/b.img", "{W}/bom.txt", "BOM-01"], ["b.img"]),
        Op("skdisk put --keep-after-eof", sk + ["put", "--keep-after-eof", "{W}/b.img", "{W}/eof.txt", "EOF-01"],
           ["b.img"]),
        Op("skdisk get (mtime)", sk + ["get", "{W}/b.img", "MEMO-01", "{W}/memo.txt"], ["b.img"],
           outputs=["memo.txt"]),
        Op("skdisk get -a", sk + ["get", "-a", "{W}/b.img", "{W}/all"], ["b.img"], outputs=["all"]),
        Op("skdisk get -a -n", sk + ["get", "-a", "-n", "{W}/b.img", "{W}/part"], ["b.img"], outputs=["part"]),
        Op("skdisk extract --manifest", sk + ["extract", "-o", "../ex", "--manifest", "../m.jsonl",
                                              "../b.img", "../d.d88"], ["b.img", "d.d88"],
           outputs=["ex", "m.jsonl"], manifests={"m.jsonl": ["b.img", "d.d88"]}),
        Op("skdisk extract (again)", sk + ["extract", "-o", "../done", "../b.img", "../d.d88"], ["b.img", "d.d88"],
           outputs=["done"]),
        Op("skdisk extract -n (again)", sk + ["extract", "-n", "-o", "../done", "--manifest", "../m.jsonl",
                                              "../b.img", "../d.d88"], ["b.img", "d.d88"],
           outputs=["done", "m.jsonl"], manifests={"m.jsonl": ["b.img", "d.d88"]}),
        Op("skdisk mount (cp in)", sk + ["mount", "-f", "-o", "sjis", "{W}/b.img", "{MNT}"], ["b.img"],
           spared=("writev",), client=["cp", "{W}/TX5/NEW.TXT", "{MNT}/NEW.01"]),
        Op("txpc2sk", ["{BIN}/txpc2sk", "A:\\NEW.TXT", "B:", "NEW-01"], ["b.img"], keys=""),
        Op("txpc2sk (long)", ["{BIN}/txpc2sk", "A:\\BIG.TXT", "B:", "LONG-01"], ["b.img"], keys=""),
        Op("txsk2sk", ["{BIN}/txsk2sk", "B:", "GENKO1-01", "C:"], ["b.img", "c.img"], keys=""),
        Op("txundel", ["{BIN}/txundel", "B:"], ["b.img"], keys="<SPACE>BACK-01<RET><RET><RET><RET>", report="screen"),
        Op("txformat (logical)", ["{BIN}/txformat"], ["b.img"], keys="<DOWN>FMTV<RET><RET><RET><ESC>",
           report="screen"),
        Op("txformat (physical)", ["{BIN}/txformat"], ["new.img"], keys="<DOWN>FMTV<RET><RET><RET><RET><ESC>",
           report="screen", drives="A={W}/TX5 B=fd:{W}/new.img C=fd:{W}/c.img"),
        Op("txvcopy", ["{BIN}/txvcopy"], ["b.img", "c.img"], keys="<DOWN><RIGHT><RET><RET><ESC>", report="screen"),
        Op("tx5 volume name", tx, ["b.img"], keys="<RIGHT><RET><S-F1><C-y>NEWVOL<RET><ESC><F10>", report="screen"),
        Op("tx5 data type", tx, ["b.img"], keys="<RIGHT><RET><S-F2><C-y>INJI<RET><ESC><F10>", report="screen"),
        Op("tx5 attributes", tx, ["b.img"], keys="<RIGHT><RET><S-F5>07<SPACE><RIGHT><RIGHT><RIGHT>250131<RET><ESC><F10>",
           report="screen"),
        Op("tx5 rename", tx, ["b.img"], keys="<RIGHT><RET><F8><C-y>NOTE-01<RET><ESC><F10>", report="screen"),
        Op("tx5 delete (all)", tx, ["b.img"], keys="<RIGHT><RET><F1><F7><RET><ESC><F10>", report="screen"),
        Op("tx5 display order", tx, ["b.img"], keys="<RIGHT><RET><S-F7><C-F1><RET><ESC><F10>", report="screen"),
        Op("tx5 copy (all)", tx, ["b.img", "c.img"], keys="<RIGHT><RET><F1><F6><RIGHT><RET><RET><ESC><F10>",
           unit="file", report="screen"),
        Op("tx5 move (all)", tx, ["b.img", "c.img"], keys="<RIGHT><RET><F1><F9><RIGHT><RET><RET><ESC><F10>",
           unit="file", report="screen"),
        Op("tx5 convert (all)", tx, ["b.img"], keys="<RIGHT><RET><F1><F10><LEFT><RET><RET><RET><RET><ESC><F10>",
           unit="file", report="screen", dos_outputs=True),
    ]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def make_template(build, src, root):
    """b.img: five files and the sectors of a deleted one; c.img: one file;
    d.d88: two files; e.imd: b.img as an IMD."""
    sk = os.path.join(build, "bin", "skdisk")
    tx5 = os.path.join(root, "TX5")
    os.makedirs(tx5)
    run([os.path.join(src, "demo", "make-env"), os.path.join(tx5, "TX.ENV")], check=True)
    env = bytearray(open(os.path.join(tx5, "TX.ENV"), "rb").read())
    env[196] = 1  # list format without text previews: no txsk2pc per file drawn
    open(os.path.join(tx5, "TX.ENV"), "wb").write(env)
    shutil.copy(os.path.join(build, "share", "SK78A.TBL"), tx5)
    line = "写研の電算写植は原稿をフロッピーに保存します。漢字かなABC123\r\n".encode("cp932")
    open(os.path.join(tx5, "NEW.TXT"), "wb").write(line * 3)
    open(os.path.join(tx5, "BIG.TXT"), "wb").write(line * 150)  # longer than a track
    texts = os.path.join(src, "demo", "texts")
    b = os.path.join(root, "b.img")
    run([sk, "mkfs", b, "-V", "VOLB", "-t", "TEXT"], check=True)
    for path, name in ((texts + "/GENKO1.TXT", "GENKO1-01"), (texts + "/MEMO.TXT", "GONE-01"),
                       (texts + "/GENKO2.TXT", "GENKO2-01"), (texts + "/MEMO.TXT", "MEMO-01"),
                       (os.path.join(tx5, "BIG.TXT"), "BIG-01")):
        run([sk, "put", b, path, name], check=True)
    run([sk, "rm", b, "GONE-01"], check=True)
    c = os.path.join(root, "c.img")
    run([sk, "mkfs", c, "-V", "VOLC", "-t", "TEXT"], check=True)
    run([sk, "put", c, os.path.join(tx5, "NEW.TXT"), "OTHER-01"], check=True)
    d = os.path.join(root, "d.d88")
    run([sk, "mkfs", d, "-V", "VOLD", "-t", "TEXT"], check=True)
    for path, name in ((texts + "/GENKO1.TXT", "GENKO1-01"), (texts + "/MEMO.TXT", "MEMO-01")):
        run([sk, "put", d, path, name], check=True)
    run([sk, "attrib", d, "MEMO-01", "--date", "200229"], check=True)
    run([sk, "attrib", b, "MEMO-01", "--date", "991231"], check=True)
    # An IMD, whose length changes as sectors change between compressed
    # and full data.
    run([sk, "convert", b, os.path.join(root, "e.imd")], check=True)
    utf8 = line.decode("cp932").encode("utf-8")
    open(os.path.join(root, "bom.txt"), "wb").write(b"\xef\xbb\xbf" + utf8 * 3)
    open(os.path.join(root, "eof.txt"), "wb").write(line * 2 + b"\x1a" + line * 2 + b"\x1a")
    # An earlier extract and an earlier get -a: files that hold their bytes
    # already, one changed since, one missing.
    done = os.path.join(root, "done")
    run([sk, "extract", "-o", done, b, d], check=True)
    for sub in sorted(os.listdir(done)):
        names = sorted(os.listdir(os.path.join(done, sub)))
        open(os.path.join(done, sub, names[0]), "ab").write(b"edited")
        os.unlink(os.path.join(done, sub, names[-1]))
    part = os.path.join(root, "part")
    run([sk, "get", "-a", b, part], check=True)
    names = sorted(os.listdir(part))
    open(os.path.join(part, names[0]), "ab").write(b"edited")
    for n in names[1:3]:
        os.unlink(os.path.join(part, n))
    for left in os.listdir(root):  # the template itself starts clean
        if left.endswith(".journal"):
            os.unlink(os.path.join(root, left))


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()[:16]


def image_state(build, path, scratch):
    """What a user sees of one image: header, labels in slot order, every
    file's text, fsck's verdict.  None: no such file."""
    if not os.path.exists(path):
        return None
    sk = os.path.join(build, "bin", "skdisk")
    info = run([sk, "info", path])
    if info.returncode != 0:
        return ("unreadable", sha(path), "", (), (), 1)
    lines = info.stdout.decode(errors="replace").splitlines()
    head = tuple(l for l in lines if l.startswith(("volume:", "data type:")))
    # The file lines of ls -l: its frame (volume heading, counts, free
    # space) is indented and names the run's folder.
    ls = [l for l in run([sk, "ls", "-l", path]).stdout.decode(errors="replace").splitlines()
          if l and not l.startswith(" ")]
    out = os.path.join(scratch, "get")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    run([sk, "get", "-a", path, out])
    texts = tuple(sorted((f, sha(os.path.join(out, f))) for f in os.listdir(out)))
    shutil.rmtree(out, ignore_errors=True)
    fsck = run([sk, "fsck", path]).returncode
    return ("sk", container_state(path), head, tuple(ls), texts, fsck)


def files_of(state):
    """name -> label line and text of each file of an image state."""
    if state is None or state[0] != "sk":
        return {}
    texts = dict(state[4])
    files = {}
    for line in state[3]:
        name = line.split()[0] if line.split() else line
        dos = name.replace("-", ".") if "-" in name else name
        files.setdefault(name, []).append((line, next((v for k, v in texts.items() if k.startswith(dos)), None)))
    return files


def container_state(path):
    """The container's own fields: the D88 disk name, the IMD comment
    without its first line (which holds the time of writing)."""
    data = open(path, "rb").read(4096)
    if data.startswith(b"IMD "):
        comment = data.split(b"\x1a", 1)[0]
        return comment.split(b"\r\n", 1)[1] if b"\r\n" in comment else b""
    if path.endswith(".d88"):
        return data[:17]
    return b""


def staging(path):
    """A hidden folder get -a and extract write an image's files into before
    they name them: its files never have an output's name, and the next run
    into that directory removes what a killed one left there."""
    return any(part.startswith(".") and STAGING_MARK in part for part in path.split(os.sep))


def output_state(work, rel):
    """rel path -> (hash, mtime) of each regular file an output names."""
    top = os.path.join(work, rel)
    out = {}
    if os.path.isdir(top):
        for d, _, files in os.walk(top):
            if staging(os.path.relpath(d, work)):
                continue
            for f in files:
                p = os.path.join(d, f)
                out[os.path.relpath(p, work)] = (sha(p), int(os.stat(p).st_mtime))
    elif os.path.exists(top):
        out[rel] = (sha(top), int(os.stat(top).st_mtime))
    return out


def dos_state(tx5):
    return {f: sha(os.path.join(tx5, f)) for f in sorted(os.listdir(tx5)) if os.path.isfile(os.path.join(tx5, f))}


@dataclass
class Outcome:
    verdict: str = "ok"   # ok, torn, false, other, hang, notreached
    detail: str = ""
    final: str = ""       # old, new, mixed
    left: list = field(default_factory=list)  # files left beside the images after the next use


def env_for(op, work, build):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PC98_")}
    env.update(PC98_DRIVES=op.drives.replace("{W}", work), TX5="A:\\", PC98_HEADLESS="1",
               XDG_RUNTIME_DIR=os.path.join(work, "run"), PATH=os.path.join(build, "bin") + ":" + env.get("PATH", ""))
    if op.keys is not None:
        open(os.path.join(work, "keys"), "w").write(op.keys)
        env["PC98_KEYS"] = os.path.join(work, "keys")
        env["PC98_SCREEN"] = os.path.join(work, "screen.txt")
    return env


def argv_for(op, work, build):
    return [a.replace("{W}", work).replace("{BIN}", os.path.join(build, "bin")).replace("{MNT}", mount_point(work))
            for a in op.argv]


def strace_cmd(log, inject=None):
    cmd = ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(SYSCALLS)]
    if inject:
        cmd += ["-e", "inject=" + inject]
    return cmd


def prepare(template, parent):
    work = tempfile.mkdtemp(dir=parent)
    for f in os.listdir(template):
        s = os.path.join(template, f)
        (shutil.copytree if os.path.isdir(s) else shutil.copy2)(s, os.path.join(work, f))
    os.makedirs(os.path.join(work, "run"))
    return work


def mount_point(work):
    return os.path.join(work, "run", "mnt")


def serve_client(op, work, build, server):
    """Runs op's client once the server's mount is up, then unmounts; the
    client's exit status (None when it hung or never ran)."""
    mnt = mount_point(work)
    for _ in range(200):
        if server.poll() is not None or os.path.ismount(mnt):
            break
        time.sleep(0.02)
    if not os.path.ismount(mnt):
        return None  # the server gave up before mounting: its own status tells
    argv = [a.replace("{W}", work).replace("{MNT}", mnt) for a in op.client]
    try:
        rc = subprocess.run(argv, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=HANG_SECONDS).returncode
    except subprocess.TimeoutExpired:
        rc = None
    subprocess.run(["fusermount3", "-u", mnt], stderr=subprocess.DEVNULL)
    return rc


def execute(op, work, build, inject=None, keep_log=False):
    """Runs op (under strace); the exit status (negative: killed) and the log."""
    log = os.path.join(work, "strace.log")
    if op.client:
        os.makedirs(mount_point(work), exist_ok=True)
    stdin = open(os.path.join(work, op.stdin), "rb") if op.stdin else subprocess.DEVNULL
    stdout = open(os.path.join(work, op.stdout), "wb") if op.stdout else subprocess.PIPE
    p = subprocess.Popen(strace_cmd(log, inject) + argv_for(op, work, build), cwd=os.path.join(work, "TX5"),
                         env=env_for(op, work, build), stdin=stdin, stdout=stdout,
                         stderr=subprocess.PIPE, start_new_session=True)
    for f in (stdin, stdout):
        if f not in (subprocess.DEVNULL, subprocess.PIPE):
            f.close()
    client_rc = serve_client(op, work, build, p) if op.client else None
    try:
        _, err = p.communicate(timeout=HANG_SECONDS)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        _, err = p.communicate()
        rc = None  # hung
    if op.client:
        # A mount whose server was killed stays until it is taken down.
        subprocess.run(["fusermount3", "-u", "-z", mount_point(work)], stderr=subprocess.DEVNULL)
        if rc is not None and rc >= 0 and client_rc is not None:
            rc = client_rc
    text = open(log, errors="replace").read()
    if not keep_log:
        os.unlink(log)
    return rc, text, err.decode(errors="replace")


def observe(op, work, build):
    """The next use (a listing, which finishes or drops a journal), then the
    state of every image and of the DOS drive."""
    sk = os.path.join(build, "bin", "skdisk")
    for img in op.images:
        path = os.path.join(work, img)
        if os.path.exists(path):
            run([sk, "ls", path])
    scratch = tempfile.mkdtemp(dir=os.path.join(work, "run"))
    images = {img: image_state(build, os.path.join(work, img), scratch) for img in op.images}
    shutil.rmtree(scratch)
    dos = dos_state(os.path.join(work, "TX5"))
    outputs = {}
    for rel in op.outputs + ([op.stdout] if op.stdout else []):
        outputs.update(output_state(work, rel))
    for name in list(op.manifests) + ([op.stdout] if op.stdout else []):
        if name in outputs:  # their time is the run's
            outputs[name] = (outputs[name][0], 0)
    return images, dos, outputs


def output_dirs(op, work):
    return [os.path.join(work, rel) for rel in op.outputs if os.path.isdir(os.path.join(work, rel))]


def leftovers(op, work, allowed):
    left = []
    dirs = [work, os.path.join(work, "TX5")]
    for top in output_dirs(op, work):
        dirs += [d for d, _, _ in os.walk(top)]
    for d in dirs:
        for f in os.listdir(d):
            rel = os.path.relpath(os.path.join(d, f), work)
            if rel not in allowed and not staging(rel):
                left.append(rel)
    return sorted(left)


def manifest_whole(path, images):
    """Why a manifest is no whole one (every line a JSON record, one
    record for each image given); empty when it is whole."""
    import json
    data = open(path, "rb").read()
    if data and not data.endswith(b"\n"):
        return "the manifest ends inside a line"
    try:
        records = [json.loads(l) for l in data.splitlines()]
    except ValueError as e:
        return f"the manifest holds a line that is no JSON ({e})"
    n = sum(1 for r in records if r.get("record") == "image")
    return "" if n == images else f"the manifest has {n} image records, not {images}"


def judge(op, old, new, final, rc, killed_main, work, report_lost=False, clean_rc=0):
    """torn / false / ok, with the reason, and which state the images show;
    clean_rc is what the clean run exits with (1 where the template makes
    the operation fail on purpose, for one of its files)."""
    (old_i, old_d, old_o), (new_i, new_d, new_o), (fin_i, fin_d, fin_o) = old, new, final
    reasons = []
    # Host outputs: each file its old or its new self (bytes and time), or
    # absent when it was absent before.  Standard output redirected to a
    # file: whole after exit 0, anything after a failure.
    for name in sorted(set(old_o) | set(new_o) | set(fin_o)):
        if name == op.stdout:
            if rc == 0 and fin_o.get(name) != new_o.get(name):
                reasons.append(f"{name}: exit 0 but standard output is not whole")
            continue
        if name in op.manifests:
            if name in fin_o and fin_o[name][0] != new_o.get(name, (None,))[0]:
                why = manifest_whole(os.path.join(work, name), len(op.manifests[name]))
                if why:
                    reasons.append(f"{name}: {why}")
            continue
        if fin_o.get(name) not in (old_o.get(name), new_o.get(name)):
            why = "gone" if name not in fin_o else "neither old nor new" if name in old_o or name in new_o \
                else "no output of a clean run"
            if not (why == "no output of a clean run" and os.path.basename(name).startswith(".")):
                reasons.append(f"{name}: {why}")
    for img in op.images:
        o, n, f = old_i[img], new_i[img], fin_i[img]
        if f in (o, n):
            continue
        if f is not None and f[0] == "sk" and f[5] != 0:
            reasons.append(f"{img}: fsck finds problems")
        if f is None or f[0] != "sk":
            reasons.append(f"{img}: {'gone' if f is None else 'not an SK floppy'}")
            continue
        names = [l.split()[0] for l in f[3] if l.split()]
        dups = sorted({x for x in names if names.count(x) > 1})
        if dups:
            reasons.append(f"{img}: duplicated labels {' '.join(dups)}")
        if op.unit == "op":
            reasons.append(f"{img}: neither old nor new")
            continue
        if o is not None and f[2] != o[2] and (n is None or f[2] != n[2]):
            reasons.append(f"{img}: header neither old nor new")
        fo, fn, ff = files_of(o), files_of(n), files_of(f)
        for name in set(fo) | set(fn) | set(ff):
            if ff.get(name) not in (fo.get(name), fn.get(name)):
                reasons.append(f"{img}: {name} neither old nor new")
    if op.unit == "file":
        # A file that is somewhere before and after the operation must be
        # somewhere in between.
        def everywhere(states):
            return set().union(*(files_of(s).keys() for s in states.values()))
        vanished = (everywhere(old_i) & everywhere(new_i)) - everywhere(fin_i)
        if vanished:
            reasons.append("vanished: " + " ".join(sorted(vanished)))
    # On the DOS drive: the operation's outputs are each whole or absent;
    # another file (TX.ENV) that changed to neither state is noted apart, and
    # a name neither run has is a leftover.
    others = []
    for name in set(old_d) | set(new_d):
        h = fin_d.get(name)
        if h in (old_d.get(name), new_d.get(name)):
            continue
        output = op.dos_outputs and name not in old_d
        (reasons if output else others).append(f"DOS file {name} neither old nor new")
    if op.stdout:  # what the run wrote to standard output is not the state of the floppies
        fin_o, old_o, new_o = ({k: v for k, v in o.items() if k != op.stdout} for o in (fin_o, old_o, new_o))
    if fin_i == old_i and fin_d == old_d and fin_o == old_o:
        state = "old"
    elif fin_i == new_i and fin_d == new_d and fin_o == new_o:
        state = "new"
    else:
        state = "mixed"
    if reasons:
        return "torn", "; ".join(reasons + others), state
    changes = (old_i, old_d, old_o) != (new_i, new_d, new_o)  # not so for convert IN - alone
    if op.report == "exit" and not killed_main and changes:
        if rc == 0 and state != "new":
            return "false", f"exit 0 but the images show the {state} state", state
        # A run whose report to standard output or error failed fails,
        # though what it wrote landed.
        if rc != 0 and rc != clean_rc and state == "new" and op.unit == "op" and not report_lost:
            return "false", f"exit {rc} but the operation landed", state
    if others:
        return "other", "; ".join(others), state
    return "ok", "", state


@dataclass
class Baseline:
    old: tuple
    new: tuple
    counts: dict
    allowed: set
    rc: int


def baseline(op, template, parent, build):
    work = prepare(template, parent)
    old = observe(op, work, build)
    rc, log, err = execute(op, work, build)
    counts = {}
    for line in log.splitlines():
        m = re.match(r"(\d+)\s+(\w+)\(", line)
        if m:
            key = (m.group(2), m.group(1))
            counts[key] = counts.get(key, 0) + 1
    per_call = {}
    for (call, _pid), n in counts.items():
        if call not in op.spared:
            per_call[call] = max(per_call.get(call, 0), n)
    new = observe(op, work, build)
    dirs = [work, os.path.join(work, "TX5")]
    for top in output_dirs(op, work):
        dirs += [d for d, _, _ in os.walk(top)]
    allowed = {os.path.relpath(os.path.join(d, f), work) for d in dirs for f in os.listdir(d)}
    allowed = {a for a in allowed if not os.path.basename(a).startswith(".")} | {"run", "keys", "screen.txt", "strace.log"}
    shutil.rmtree(work)
    return Baseline(old, new, per_call, allowed, rc), err


def one_point(op, base, template, parent, build, call, n, mode, keep=None):
    if keep is None:
        work = prepare(template, parent)
    else:
        work = keep
        shutil.copytree(template, work, dirs_exist_ok=True)
        os.makedirs(os.path.join(work, "run"), exist_ok=True)
    try:
        rc, log, err = execute(op, work, build, f"{call}:{MODES[mode]}:when={n}", keep_log=keep is not None)
        reached = ("+++ killed by SIGKILL" in log) if mode == "kill" else ("(INJECTED)" in log)
        if not reached:
            return Outcome("notreached")
        if rc is None:
            return Outcome("hang", f"still running after {HANG_SECONDS} s", "mixed")
        final = observe(op, work, build)
        report_lost = re.search(r"^\d+\s+write\([12],.*\(INJECTED\)$", log, re.M) is not None
        verdict, detail, state = judge(op, base.old, base.new, final, rc, rc < 0, work, report_lost, base.rc)
        left = leftovers(op, work, base.allowed)
        if detail:
            detail += f" (exit {rc})"
        return Outcome(verdict, detail, state, left)
    finally:
        if keep is None:
            shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", help="the build tree (default: build/ of this source tree)")
    ap.add_argument("--only", help="regular expression on the operation names")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--modes", default="kill,eio,enospc")
    ap.add_argument("--stride", type=int, default=1, help="every K-th call only (a quicker pass)")
    ap.add_argument("--point", help="one run: SYSCALL:N:MODE (with --only naming one operation)")
    ap.add_argument("--keep", help="with --point: the folder to run in, kept for a look")
    ap.add_argument("--list", action="store_true", help="list the operations")
    ap.add_argument("--details", type=int, default=5, help="faults shown per operation")
    a = ap.parse_args()
    src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(a.build or os.path.join(src, "build"))
    if not os.path.exists(os.path.join(build, "bin", "skdisk")):
        sys.exit(f"{build}: no bin/skdisk (build the tree first: cmake --preset default && cmake --build --preset default)")
    if shutil.which("strace") is None:
        sys.exit("strace is missing: apt-get install strace")
    chosen = [o for o in ops() if not a.only or re.search(a.only, o.name)]
    if a.list:
        for o in chosen:
            print(o.name)
        return 0
    modes = a.modes.split(",")
    parent = tempfile.mkdtemp(prefix="crash-campaign-")
    try:
        template = os.path.join(parent, "template")
        os.makedirs(template)
        make_template(build, src, template)
        if a.point:
            call, n, mode = a.point.split(":")
            op = chosen[0]
            base, _ = baseline(op, template, parent, build)
            keep = os.path.abspath(a.keep) if a.keep else None
            if keep:
                os.makedirs(keep, exist_ok=True)
            out = one_point(op, base, template, parent, build, call, int(n), mode, keep)
            left = " left beside: " + " ".join(out.left) if out.left else ""
            print(f"{op.name} {a.point}: {out.verdict} {out.final} {out.detail}{left}")
            return 1 if out.verdict in ("torn", "hang") else 0
        rows, faults = [], []
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            for op in chosen:
                base, err = baseline(op, template, parent, build)
                if base.rc != 0 or base.new == base.old:
                    print(f"{op.name}: the clean run did not change anything (exit {base.rc}) {err.strip()}",
                          file=sys.stderr)
                points = [(c, n, m) for m in modes for c, count in sorted(base.counts.items())
                          for n in range(1, count + 1, a.stride)]
                futs = {pool.submit(one_point, op, base, template, parent, build, c, n, m): (c, n, m)
                        for c, n, m in points}
                tally = {"kill": 0, "error": 0, "torn": 0, "false": 0, "hang": 0, "other": 0, "leftover": 0,
                         "old": 0, "new": 0, "mixed": 0}
                for f in concurrent.futures.as_completed(futs):
                    c, n, m = futs[f]
                    out = f.result()
                    if out.verdict == "notreached":
                        continue
                    tally["kill" if m == "kill" else "error"] += 1
                    tally[out.final] += 1
                    if out.verdict != "ok":
                        tally[out.verdict] += 1
                        faults.append((op.name, f"{c}:{n}:{m}", out.verdict, out.final, out.detail))
                    if out.left:
                        tally["leftover"] += 1
                        faults.append((op.name, f"{c}:{n}:{m}", "leftover", out.final,
                                       "left beside: " + " ".join(out.left)))
                rows.append((op.name, tally))
                print(f"  {op.name}: {tally}", file=sys.stderr, flush=True)
        print()
        cols = ("kill", "error", "torn", "false", "hang", "other", "leftover", "old", "new", "mixed")
        heads = ("kill pts", "err pts", "torn", "false rep", "hung", "other", "left", "old", "new", "mixed")
        print(f"{'operation':24}" + "".join(f" {h:>9}" for h in heads))
        tot = {k: sum(t[k] for _, t in rows) for k in cols}
        for name, t in rows + [("total", tot)]:
            print(f"{name:24}" + "".join(f" {t[k]:9}" for k in cols))
        if faults:
            print("\nFaults (first of each operation and kind; reproduce with"
                  f" {sys.argv[0]} {build} --only 'NAME' --point POINT --keep DIR):")
            shown = {}
            for name, point, verdict, state, detail in sorted(faults):
                k = (name, verdict)
                shown[k] = shown.get(k, 0) + 1
                if shown[k] <= a.details:
                    print(f"  {name} | {point} | {verdict} | {state} | {detail}")
        return 1 if tot["torn"] or tot["hang"] else 0
    finally:
        shutil.rmtree(parent, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
