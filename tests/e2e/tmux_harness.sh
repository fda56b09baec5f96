#!/bin/sh
# Drives a program in a real terminal: a detached tmux session of a given
# size on a private server, keys sent by name, the pane read back as text.
# Source this file, then:
#   tmux_start WIDTH HEIGHT [COMMAND...]  start a session (default: a plain sh)
#   tmux_keys KEY...                      tmux send-keys names: F1 S-F1 Escape Enter C-c
#   tmux_text TEXT                        type literal text
#   tmux_capture                          the pane as text on stdout
#   tmux_wait_for TEXT [SECONDS]          wait until the pane shows TEXT (fails after 10 s)
#   tmux_wait_gone TEXT [SECONDS]         wait until it no longer shows TEXT
#   tmux_stop                             end the session and its server
# Sessions get TERM=xterm-256color inside tmux's own terminal type, and the
# shell prompt "pc98-e2e$ " (PS1) so that tests can wait for it.

TMUX_SOCKET="pc98-e2e-$$"
TMUX_SESSION="e2e"

_tmux() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }

tmux_start() {
  _w=$1 _h=$2
  shift 2
  if [ $# -eq 0 ]; then set -- env PS1='pc98-e2e$ ' sh; fi
  _tmux new-session -d -s "$TMUX_SESSION" -x "$_w" -y "$_h" "$@" || return 1
  _tmux set-option -t "$TMUX_SESSION" status off >/dev/null
  _tmux set-option -s escape-time 0 >/dev/null
  _tmux resize-window -t "$TMUX_SESSION" -x "$_w" -y "$_h" >/dev/null 2>&1
  return 0
}

tmux_keys() { _tmux send-keys -t "$TMUX_SESSION" "$@"; }
tmux_text() { _tmux send-keys -t "$TMUX_SESSION" -l "$1"; }
tmux_capture() { _tmux capture-pane -p -t "$TMUX_SESSION"; }
tmux_resize() { _tmux resize-window -t "$TMUX_SESSION" -x "$1" -y "$2"; }

tmux_wait_for() {
  _limit=$(( ${2:-10} * 10 ))
  _i=0
  while [ $_i -lt $_limit ]; do
    if tmux_capture | grep -F -q -- "$1"; then return 0; fi
    sleep 0.1
    _i=$((_i + 1))
  done
  echo "tmux_wait_for: '$1' did not appear; the pane shows:" >&2
  tmux_capture >&2
  return 1
}

tmux_wait_gone() {
  _limit=$(( ${2:-10} * 10 ))
  _i=0
  while [ $_i -lt $_limit ]; do
    if ! tmux_capture | grep -F -q -- "$1"; then return 0; fi
    sleep 0.1
    _i=$((_i + 1))
  done
  echo "tmux_wait_gone: '$1' is still there; the pane shows:" >&2
  tmux_capture >&2
  return 1
}

tmux_stop() { _tmux kill-server >/dev/null 2>&1; return 0; }
