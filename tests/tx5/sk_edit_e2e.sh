#!/bin/sh
# Editing an SK file in a real terminal (tmux) with the real converters and
# an editor script: the editor gets the text without the DOS end mark, and
# what it saved lands on the floppy whole - a line added after the last one,
# a final line end taken away, a line ended by LF alone.  A text that cannot
# go back (a character without an SK code, an end mark inside the text)
# is told and leaves the floppy as it was; the copy it keeps is offered by
# the next edit of the file.
# Usage: sk_edit_e2e.sh BIN_DIR TOOLS_DIR SHARE_DIR SOURCE_DIR
set -u
bin=$1 tools=$2 share=$3 src=$4
. "$src/tests/e2e/tmux_harness.sh"
work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $1" >&2; tmux_capture >&2; exit 1; }

mkdir -p "$work/TX5" "$work/path"
"$src/demo/make-env" "$work/TX5/TX.ENV" || fail "TX.ENV"
cp "$share/SK78A.TBL" "$work/TX5/" || fail "code table"
"$tools/make_sk_image" "$work/vol.img" "$work/TX5/SK78A.TBL" "$src/demo/texts/MEMO.TXT" MANU0001-01 \
  || fail "SK image"
# TX.ENV names "vi": this one notes what it was given, edits as MODE says
# and notes what it saved.
cat > "$work/path/vi" <<EOF
#!/bin/sh
cp "\$1" '$work/given'
case \$(cat '$work/MODE') in
  append) printf 'ADDED LINE\r\n' >> "\$1" ;;
  unended) head -c -2 "\$1" > '$work/t'; printf 'TAIL' >> '$work/t'; cat '$work/t' > "\$1" ;;
  lf) printf 'UNIX LINE\n' >> "\$1" ;;
  unmapped) printf '\355\100\r\n' >> "\$1" ;;
  endmark) printf '\032MORE\r\n' >> "\$1" ;;
esac
cp "\$1" '$work/saved'
EOF
chmod +x "$work/path/vi"
ctrl_z=$(printf '\032')

on_floppy() { "$bin/skdisk" get "$work/vol.img" MANU0001-01 "$work/back" >/dev/null 2>&1 || fail "skdisk get"; }
# One edit in MODE; answers the write-back's question about the same name.
edit() {
  echo "$1" > "$work/MODE"
  rm -f "$work/given" "$work/saved"
  tmux_keys e
}
# The write-back answered; the list read again shows the update count $2.
written() {
  tmux_wait_for '上書き' || fail "$1: the write-back did not start"
  tmux_keys Enter
  tmux_wait_for "MANU0001-01 ($2)" || fail "$1: the list after the write-back"
  on_floppy
}
landed_exactly() {
  written "$1" "$2"
  printf '\032' | cat "$work/saved" - | cmp -s - "$work/back" || fail "$1: the floppy does not hold what was saved"
}

tmux_start 90 26 env PS1='pc98-e2e$ ' PATH="$work/path:$PATH" sh || fail "tmux did not start"
tmux_wait_for 'pc98-e2e$' || fail "no shell prompt"
tmux_text "cd '$work/TX5' && PC98_DRIVES='A=$work/TX5 B=fd:$work/vol.img' TX5='A:\\' '$bin/tx5' /d"
tmux_keys Enter
tmux_wait_for 'ドライブ指定' || fail "drive selection"
tmux_keys Right Enter
tmux_wait_for 'MANU0001-01 (00)' || fail "the SK list"

edit append
landed_exactly "a line after the last" 01
grep -q "$ctrl_z" "$work/given" && fail "the editor was given the end mark"
grep -q 'ADDED LINE' "$work/back" || fail "the added line"

edit unended
landed_exactly "the final line end taken away" 02
tail -c 5 "$work/back" | grep -q "TAIL$ctrl_z" || fail "the text ends without a line end"

edit lf
written "LF" 03
grep -q "UNIX LINE$(printf '\r')\$" "$work/back" || fail "a line ended by LF alone"

cp "$work/vol.img" "$work/before.img"
edit unmapped
tmux_wait_for 'SKコードのない文字' || fail "no word of the character without an SK code"
tmux_keys Escape
tmux_wait_for 'に編集したテキストが残っています' || fail "the kept copy is not named"
tmux_keys Enter
cmp -s "$work/vol.img" "$work/before.img" || fail "a text that cannot be encoded changed the floppy"
[ -f "$work/TX5/MANU0001.01" ] || fail "the edited copy is gone"

# The kept copy is that edit: the next edit offers it instead of replacing it.
edit none
tmux_wait_for 'に前回の編集テキストがあります' || fail "the kept copy is not offered"
tmux_keys Escape
tmux_wait_gone 'に前回の編集テキストがあります' || fail "ESC at the offer"
grep -q "$(printf '\355\100')" "$work/TX5/MANU0001.01" || fail "the kept copy was replaced"
rm "$work/TX5/MANU0001.01"

edit endmark
tmux_wait_for '終了コード(1Ah)があり' || fail "no word of the end mark inside the text"
tmux_keys Escape
tmux_wait_for 'に編集したテキストが残っています' || fail "the kept copy is not named (end mark)"
tmux_keys Enter
cmp -s "$work/vol.img" "$work/before.img" || fail "a text with an end mark inside changed the floppy"

tmux_keys Escape
tmux_wait_for 'ドライブ指定' || fail "back to the drive selection"
tmux_keys F10
tmux_wait_for 'pc98-e2e$' || fail "TX5 did not end"
echo "sk_edit: ok"
