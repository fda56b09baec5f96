#!/bin/sh
# TXMENU in a real terminal: a command run twice; each run's output starts
# on a line of its own, not after the previous key prompt.
# SUITE_BIN names the programs (build/bin by default) and tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${SUITE_BIN:=$here/../../build/bin}"
. "$here/../e2e/tmux_harness.sh"

work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; tmux_capture >&2; exit 1; }

mkdir -p "$work/tmp"
head -c 233 /dev/zero > "$work/TX.ENV"
printf '1\r\nGreeting\r\necho menu-ran\r\n' > "$work/TXMENU.DAT"

tmux_start 90 26 || fail "tmux did not start"
tmux_wait_for 'pc98-e2e$' || fail "no shell prompt"
tmux_text "cd '$work' && PC98_DRIVES='A=$work' TX5='A:\\' TMPDIR=tmp '$SUITE_BIN/txmenu'"
tmux_keys Enter
tmux_wait_for 'Greeting' || fail "menu"
tmux_keys Enter
tmux_wait_for '何かキーを押してください' || fail "first run"
tmux_keys Space
tmux_wait_for 'Greeting' || fail "menu after the first run"
tmux_keys Enter
i=0
until [ "$(tmux_capture | grep -c '何かキーを押してください')" = 2 ]; do
  i=$((i + 1)); [ $i -lt 100 ] || fail "second run"; sleep 0.1
done
tmux_keys Space
tmux_wait_for 'Greeting' || fail "menu after the second run"
tmux_keys q
tmux_wait_for 'pc98-e2e$' || fail "txmenu did not end"
tmux_capture | grep -q 'ください\. *A>' && fail "a run's output follows the previous key prompt"
[ "$(tmux_capture | grep -c '^A>echo menu-ran')" = 2 ] || fail "the runs do not start their lines"
exit 0
