#!/bin/sh
# install_layout.sh CMAKE BUILD_DIR SOURCE_DIR
# Installs the build into a temporary prefix, checks what lands where, then
# moves the prefix and runs a program from its new place, away from the build.
set -eu
cmake=$1 build=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_layout: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
prefix=$tmp/prefix

# bin/ holds every program and nothing else (no test tools, no benchmarks).
programs="skdisk tx5 txcnt txcolset txenv txformat txinst txmenu txpc2sk txsk2pc txsk2sk txtbl txundel txvcopy"
for p in $programs; do
  [ -f "$prefix/bin/$p" ] && [ -x "$prefix/bin/$p" ] || fail "bin/$p is missing"
done
expected=$(printf '%s\n' $programs | LC_ALL=C sort)
found=$(ls "$prefix/bin" | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "bin/ holds more than the programs: $(echo $found)"

cmp -s "$build/share/SK78A.TBL" "$prefix/share/typrex5/SK78A.TBL" || fail "share/typrex5/SK78A.TBL is missing or differs"
cmp -s "$source/README.md" "$prefix/share/doc/typrex5/README.md" || fail "share/doc/typrex5/README.md is missing or differs"
for page in "$build"/man/*.1; do
  [ -e "$page" ] || continue
  cmp -s "$page" "$prefix/share/man/man1/$(basename "$page")" || fail "manual page $(basename "$page") not installed"
done
for dir in "$prefix"/share/*/; do
  case $(basename "$dir") in typrex5|doc|man) ;; *) fail "unexpected share/$(basename "$dir")" ;; esac
done

# A relocated prefix: moved after the install, run from an empty directory
# with nothing of the build on PATH.
mv "$prefix" "$tmp/moved"
mkdir "$tmp/empty"
cd "$tmp/empty"
env -i PATH=/usr/bin:/bin HOME="$tmp/empty" "$tmp/moved/bin/skdisk" --help >"$tmp/help.txt" 2>&1 ||
  { cat "$tmp/help.txt" >&2; fail "skdisk --help from the moved prefix failed"; }
grep -q skdisk "$tmp/help.txt" || fail "skdisk --help printed no usage"
[ -z "$(ls -A "$tmp/empty")" ] || fail "skdisk --help left files in the current directory"
echo "install_layout: ok"
