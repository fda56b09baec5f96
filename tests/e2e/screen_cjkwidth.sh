#!/bin/sh
# The demo program in GNU screen with cjkwidth on and off: the start-up
# question finds the terminal's ambiguous width, and the frame keeps its
# columns either way.  screen's hardcopy keeps the low byte of each cell's
# character and 0xFF in the second cell of a wide one, so the frame's
# top row tells how many cells each of its characters took.
# Usage: screen_cjkwidth.sh PC98DEMO
set -u
demo=$1
command -v screen >/dev/null || { echo "SKIP: GNU screen is not installed (Debian: screen)"; exit 77; }
dir=$(mktemp -d) || exit 1
chmod 700 "$dir"
session=pc98-cjk-$$
export SCREENDIR="$dir/sockets" LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm
mkdir -m 700 "$SCREENDIR"
stop() { screen -S "$session" -X quit >/dev/null 2>&1; }
trap 'stop; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $1" >&2; cat -v "$dir/hardcopy" >&2 2>/dev/null; cat "$dir/trace" >&2 2>/dev/null; exit 1; }

# Runs the demo in screen (cjkwidth $1, extra environment $2) and leaves its
# first screen in $dir/hardcopy and its start-up note in $dir/trace.
run() {
  printf 'cjkwidth %s\ndefutf8 on\nstartup_message off\n' "$1" >"$dir/screenrc"
  rm -f "$dir/trace" "$dir/hardcopy"
  screen -c "$dir/screenrc" -D -m -S "$session" \
    env $2 PC98_TRACE=1 sh -c "exec '$demo' 2>'$dir/trace'" &
  pid=$!
  for _ in $(seq 100); do
    screen -S "$session" -X hardcopy "$dir/hardcopy" >/dev/null 2>&1
    grep -q 'Typrex Ver 5.0' "$dir/hardcopy" 2>/dev/null && break
    sleep 0.1
  done
  stop
  wait "$pid"
  grep -q 'Typrex Ver 5.0' "$dir/hardcopy" 2>/dev/null || fail "cjkwidth $1: no screen"
}

# The frame's top row: its corners in columns 3 and 41, every cell one column.
frame_row() { sed -n 3p "$dir/hardcopy"; }
frame_bytes() { frame_row | od -An -v -tx1 | tr '\n' ' '; }
check_frame() {
  cells=$(($(frame_row | wc -c) - 1))
  [ "$cells" -eq 42 ] || fail "$1: the frame's top row is $cells cells, not 42"
  case $(frame_bytes) in *" ff"*) fail "$1: a frame character took two columns" ;; esac
}

run on ""
grep -q 'ambiguous width wide (the terminal' "$dir/trace" || fail "cjkwidth on: not found wide"
check_frame "cjkwidth on"
[ "$(frame_row)" = "   +-------------------------------------+" ] || fail "cjkwidth on: frame not drawn with + - |"

run off ""
grep -q 'ambiguous width narrow (the terminal' "$dir/trace" || fail "cjkwidth off: not found narrow"
check_frame "cjkwidth off"

# The setting decides instead of the answer: told narrow in a wide screen,
# the frame's characters each take two columns and it overflows.
run on PC98_AMBIGUOUS_WIDTH=narrow
grep -q 'ambiguous width narrow (PC98_AMBIGUOUS_WIDTH)' "$dir/trace" || fail "the setting was not taken"
case $(frame_bytes) in *" ff"*) ;; *) fail "told narrow, yet drawn for wide" ;; esac
echo "ok"
