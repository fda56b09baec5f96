#!/usr/bin/env python3
"""Power-cut campaign: every writing operation of the crash-point campaign
runs on a loop-mounted file system (ext4 with commit=1, and XFS when
mkfs.xfs is there) and is held at the N-th call of one write-like system
call (strace's delay_enter).  While it is held the file system's device is
copied twice - at once, and after the journal's next commit - and so is it
once after the operation's exit (and a third time with each image given
the length the live file system has, its data being what the device
holds: a length committed before its data).  A copy is what a power cut at that moment
leaves: only what reached the device (what was flushed, what the kernel
wrote back by itself, the metadata the journal committed).  Each copy is
mounted (the file system replays its journal), the images are used once
(`skdisk ls`, which finishes or drops a journal) and judged as the crash
campaign judges a killed run: old or new state, never torn; after exit 0,
the new state with every output whole.

Usage: powercut_campaign.py [BUILD-DIR] [--only REGEX] [--jobs N] [--fs ext4,xfs]
                            [--max-per-call K] [--list]
Needs root (mount, losetup), strace, e2fsprogs; xfsprogs for XFS.  See
README.md beside it.
"""

import argparse
import concurrent.futures
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_campaign as cc  # noqa: E402  (the operations, the template and the judge)

# The calls after which what the device holds may change.
POINT_CALLS = ["write", "pwrite64", "fsync", "fdatasync", "rename", "renameat", "renameat2", "unlink",
               "unlinkat", "linkat", "ftruncate", "fsetxattr", "fremovexattr"]
HOLD_SECONDS = 6       # how long a run is held at its point
COMMIT_WAIT = 1.6      # the second cut: after a commit of the journal (commit=1)
DISK_MB = {"ext4": 96, "xfs": 320}  # XFS takes no less than 300 MB


def sh(*cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout.decode().strip()


def unmount(mnt):
    # A file system just used may be busy for a moment.
    for _ in range(20):
        if subprocess.run(["umount", mnt], stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", "-l", mnt], check=False)


class Disk:
    """A file system on a loop device of its own, and the copies of it."""

    def __init__(self, parent, kind):
        self.kind = kind
        self.root = tempfile.mkdtemp(dir=parent, prefix=kind + "-")
        self.backing = os.path.join(self.root, "disk")
        self.mnt = os.path.join(self.root, "mnt")
        os.makedirs(self.mnt)
        with open(self.backing, "wb") as f:
            f.truncate(DISK_MB[kind] << 20)
        if kind == "ext4":
            sh("mkfs.ext4", "-q", "-F", self.backing)
        else:
            sh("mkfs.xfs", "-q", "-f", self.backing)
        self.loop = sh("losetup", "-f", "--show", self.backing)
        sh("mount", "-o", "commit=1" if kind == "ext4" else "defaults", self.loop, self.mnt)

    def snapshot(self, name):
        """The device as a power cut now would leave it."""
        out = os.path.join(self.root, name)
        subprocess.run(["cp", "--sparse=always", self.backing, out], check=True)
        return out

    def open_copy(self, copy):
        """Mounts a copy (replaying the journal); its mount point."""
        mnt = copy + ".mnt"
        os.makedirs(mnt, exist_ok=True)
        loop = sh("losetup", "-f", "--show", copy)
        options = "nouuid" if self.kind == "xfs" else "defaults"  # the copy has the live one's UUID
        try:
            sh("mount", "-o", options, loop, mnt)
        except subprocess.CalledProcessError:
            sh("losetup", "-d", loop)
            raise
        return mnt, loop

    @staticmethod
    def close_copy(copy, mnt, loop):
        unmount(mnt)
        subprocess.run(["losetup", "-d", loop], check=False)
        shutil.rmtree(mnt, ignore_errors=True)
        os.unlink(copy)

    def close(self):
        unmount(self.mnt)
        subprocess.run(["losetup", "-d", self.loop], check=False)
        shutil.rmtree(self.root, ignore_errors=True)


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                kids = open(f"/proc/{p}/task/{task}/children").read().split()
                out += [int(k) for k in kids]
                todo += [int(k) for k in kids]
        except OSError:
            pass
    return out


def held(pid):
    """True when a process under strace sits in a tracing stop at the same
    call for a while: delay_enter holds it there."""
    def stops():
        found = set()
        for p in descendants(pid):
            try:
                state = [l for l in open(f"/proc/{p}/status") if l.startswith("State:")][0]
                if "(tracing stop)" in state:
                    found.add((p, open(f"/proc/{p}/syscall").read()))
            except (OSError, IndexError):
                pass
        return found
    first = stops()
    if not first:
        return False
    time.sleep(0.25)
    return bool(first & stops())


def prepare_on(disk, template):
    work = os.path.join(disk.mnt, "w")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(template, work, symlinks=True)
    os.makedirs(os.path.join(work, "run"))
    subprocess.run(["sync", "-f", work], check=True)  # the starting state is on the device
    return work


def launch(op, work, build, inject):
    log = os.path.join(work, "run", "strace.log")
    cmd = ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(POINT_CALLS)]
    if inject:
        cmd += ["-e", "inject=" + inject]
    stdin = open(os.path.join(work, op.stdin), "rb") if op.stdin else subprocess.DEVNULL
    stdout = open(os.path.join(work, op.stdout), "wb") if op.stdout else subprocess.DEVNULL
    p = subprocess.Popen(cmd + cc.argv_for(op, work, build), cwd=os.path.join(work, "TX5"),
                         env=cc.env_for(op, work, build), stdin=stdin, stdout=stdout,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    for f in (stdin, stdout):
        if f is not subprocess.DEVNULL:
            f.close()
    return p


def judge_copy(disk, copy, op, base, build, rc, killed, sizes=None):
    """Mounts a copy and judges what it shows; with sizes, after giving each
    image the length the live file system had (a length committed without
    its data: the bytes the device holds, cut or followed by zeros).  None
    when those lengths change nothing."""
    try:
        mnt, loop = disk.open_copy(copy)
    except subprocess.CalledProcessError as e:
        os.unlink(copy)
        return "torn", f"the copy does not mount: {e.stderr.decode().strip()}", "mixed"
    try:
        work = os.path.join(mnt, "w")
        if sizes is not None:
            changed = False
            for img, size in sizes.items():
                path = os.path.join(work, img)
                if os.path.exists(path) and os.path.getsize(path) != size:
                    os.truncate(path, size)
                    changed = True
            if not changed:
                return None
        final = cc.observe(op, work, build)
        return cc.judge(op, base.old, base.new, final, rc, killed, work, clean_rc=base.rc)
    finally:
        Disk.close_copy(copy, mnt, loop)


def one_point(disks, op, base, template, build, call, n):
    """Holds the run at the n-th call (or lets it end, call None) and cuts:
    [(cut, verdict, detail, state)]; [] when the point is never reached."""
    disk = disks.get()
    try:
        work = prepare_on(disk, template)
        inject = f"{call}:delay_enter={HOLD_SECONDS * 1000000}:when={n}" if call else None
        p = launch(op, work, build, inject)
        cuts = []
        deadline = time.time() + cc.HANG_SECONDS
        while call and p.poll() is None and time.time() < deadline and not held(p.pid):
            time.sleep(0.02)
        if call and p.poll() is None:
            cuts.append(("at once", disk.snapshot("cut1"), None))
            time.sleep(COMMIT_WAIT)
            sizes = {img: os.path.getsize(os.path.join(work, img)) for img in op.images
                     if os.path.exists(os.path.join(work, img))}
            cuts.append(("after a commit", disk.snapshot("cut2"), None))
            cuts.append(("length without data", disk.snapshot("cut2s"), sizes))
            os.killpg(p.pid, 9)
            p.wait()
            killed, rc = True, -9
        else:
            try:
                rc = p.wait(timeout=max(1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, 9)
                p.wait()
                return [("exit", "hang", "still running", "mixed")]
            if call:
                return []  # ended before the point
            time.sleep(COMMIT_WAIT)
            cuts.append(("after exit", disk.snapshot("cut3"), None))
            killed = False
        out = []
        for name, copy, sizes in cuts:
            verdict = judge_copy(disk, copy, op, base, build, rc, killed, sizes)
            if verdict is not None:
                out.append((name,) + verdict)
        return out
    finally:
        disks.put(disk)


def points_of(base, max_per_call):
    out = []
    for call in POINT_CALLS:
        count = base.counts.get(call, 0)
        if count == 0:
            continue
        step = max(1, -(-count // max_per_call))
        out += [(call, n) for n in range(1, count + 1, step)]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", help="the build tree (default: build/ of this source tree)")
    ap.add_argument("--only", help="regular expression on the operation names")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--fs", default="ext4,xfs", help="file systems to cut on (xfs only where mkfs.xfs is)")
    ap.add_argument("--max-per-call", type=int, default=6, help="points per system call and operation")
    ap.add_argument("--details", type=int, default=5, help="faults shown per operation")
    ap.add_argument("--list", action="store_true", help="list the operations")
    a = ap.parse_args()
    src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(a.build or os.path.join(src, "build"))
    chosen = [o for o in cc.ops() if not a.only or re.search(a.only, o.name)]
    if a.list:
        for o in chosen:
            print(o.name)
        return 0
    if os.geteuid() != 0:
        sys.exit("needs root: it mounts loop devices")
    for tool in ("strace", "losetup", "mkfs.ext4"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing")
    kinds = [k for k in a.fs.split(",") if k != "xfs" or shutil.which("mkfs.xfs")]
    # The cut points and the clean runs go through the crash campaign's
    # counting, restricted to the calls cut at here.
    cc.SYSCALLS = POINT_CALLS
    parent = tempfile.mkdtemp(prefix="powercut-campaign-")
    disks = None
    rows, faults = [], []
    try:
        template = os.path.join(parent, "template")
        os.makedirs(template)
        cc.make_template(build, src, template)
        for kind in kinds:
            disks = queue.Queue()
            made = [Disk(parent, kind) for _ in range(a.jobs)]
            for d in made:
                disks.put(d)
            try:
                with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                    for op in chosen:
                        base, err = cc.baseline(op, template, parent, build)
                        points = points_of(base, a.max_per_call) + [(None, 0)]
                        futs = {pool.submit(one_point, disks, op, base, template, build, c, n): (c, n)
                                for c, n in points}
                        tally = {"points": 0, "cuts": 0, "torn": 0, "false": 0, "hang": 0, "other": 0,
                                 "old": 0, "new": 0, "mixed": 0}
                        for f in concurrent.futures.as_completed(futs):
                            c, n = futs[f]
                            results = f.result()
                            if results:
                                tally["points"] += 1
                            for cut, verdict, detail, state in results:
                                tally["cuts"] += 1
                                tally[state] += 1
                                if verdict != "ok":
                                    tally[verdict] += 1
                                    where = f"{c}:{n}" if c else "exit"
                                    faults.append((kind, op.name, f"{where} ({cut})", verdict, state, detail))
                        rows.append((kind, op.name, tally))
                        print(f"  {kind} {op.name}: {tally}", file=sys.stderr, flush=True)
            finally:
                for d in made:
                    d.close()
        cols = ("points", "cuts", "torn", "false", "hang", "other", "old", "new", "mixed")
        heads = ("points", "cuts", "torn", "false rep", "hung", "other", "old", "new", "mixed")
        print(f"\n{'fs':5} {'operation':28}" + "".join(f" {h:>9}" for h in heads))
        for kind in kinds:
            mine = [r for r in rows if r[0] == kind]
            tot = {k: sum(t[k] for _, _, t in mine) for k in cols}
            for _, name, t in mine + [(kind, "total", tot)]:
                print(f"{kind:5} {name:28}" + "".join(f" {t[k]:9}" for k in cols))
        if faults:
            print("\nFaults (the first of each operation and kind):")
            shown = {}
            for kind, name, point, verdict, state, detail in sorted(faults):
                k = (kind, name, verdict)
                shown[k] = shown.get(k, 0) + 1
                if shown[k] <= a.details:
                    print(f"  {kind} | {name} | {point} | {verdict} | {state} | {detail}")
        return 1 if any(t["torn"] or t["hang"] for _, _, t in rows) else 0
    finally:
        shutil.rmtree(parent, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
