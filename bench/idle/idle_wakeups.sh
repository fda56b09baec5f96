#!/usr/bin/env bash
# Idle wake-ups of TX5 waiting for a key: TX5 runs in tmux on the demo
# floppy, and the voluntary context switches of its process are counted
# over 10 s on the drive selection, the SK list and the DOS list.
# Target: 0 on each.
#   bench/idle/idle_wakeups.sh [BUILD-DIR]   (TX5_BINARY=PATH measures another tx5)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build=$(cd "${1:-$root/build}" && pwd)
tx5=${TX5_BINARY:-$build/bin/tx5}
command -v tmux >/dev/null || { echo "idle_wakeups: tmux is needed" >&2; exit 1; }
work=$(mktemp -d)
session="tx5-idle-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
"$root/demo/make-floppy" "$work/vol.d88" "$build" >/dev/null
mkdir -p "$work/home"

switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# measure NAME KEYS...: a fresh TX5, the keys, then 10 s of waiting.
measure() {
  local name=$1
  shift
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work' && exec env -u PC98_STATE -u TX5 -u PC98_DRIVES HOME='$work/home' TERM=xterm-256color '$tx5' vol.d88"
  sleep 1
  local pid
  pid=$(tmux list-panes -t "$session" -F '#{pane_pid}')
  for key in "$@"; do
    tmux send-keys -t "$session" "$key"
    sleep 0.5
  done
  sleep 1
  local before after
  before=$(switches "$pid")
  sleep 10
  after=$(switches "$pid")
  printf '%-16s %6d wake-ups in 10 s\n' "$name" $((after - before))
  tmux kill-session -t "$session"
}

measure "drive selection"
measure "SK list" Enter
measure "DOS list" Left Enter Enter
