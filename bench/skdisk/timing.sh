# Timing for the skdisk bench scripts (sourced): timed NAME COMMAND...
# runs the command, its output dropped, and keeps the seconds it took as
# the least in ${NAME}_min and the most in ${NAME}_max.
now() { date +%s.%N; }
timed() {
  what=$1
  shift
  s=$(now)
  "$@" > /dev/null
  t=$(echo "$(now) - $s" | bc)
  eval "lo=\${${what}_min:-}; hi=\${${what}_max:-}"
  if [ -z "$lo" ] || [ "$(echo "$t < $lo" | bc)" = 1 ]; then eval "${what}_min=$t"; fi
  if [ -z "$hi" ] || [ "$(echo "$t > $hi" | bc)" = 1 ]; then eval "${what}_max=$t"; fi
}
