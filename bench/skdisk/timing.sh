# Timing for the skdisk bench scripts (sourced): timed NAME COMMAND...
# runs the command, its output dropped, and keeps the seconds it took as
# the least in ${NAME}_min and the most in ${NAME}_max, and the CPU time
# its processes used (user + system, every thread) likewise in
# ${NAME}_cpu_min and ${NAME}_cpu_max.
now() { date +%s.%N; }
# In the sourcing script's scratch folder, removed with it.
timing_file=$(mktemp "${work:?}/timing.XXXXXX")
# The CPU seconds this shell's children have used so far: `times` must run
# in this shell itself (a subshell's children are others), its second line
# "0m1.230000s 0m0.450000s".
children_cpu() {
  awk 'NR == 2 { gsub(/s/, ""); split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$timing_file"
}
timed() {
  what=$1
  shift
  times > "$timing_file"
  c0=$(children_cpu)
  s=$(now)
  "$@" > /dev/null
  t=$(echo "$(now) - $s" | bc)
  times > "$timing_file"
  c=$(echo "$(children_cpu) - $c0" | bc)
  eval "lo=\${${what}_min:-}; hi=\${${what}_max:-}; clo=\${${what}_cpu_min:-}; chi=\${${what}_cpu_max:-}"
  if [ -z "$lo" ] || [ "$(echo "$t < $lo" | bc)" = 1 ]; then eval "${what}_min=$t"; fi
  if [ -z "$hi" ] || [ "$(echo "$t > $hi" | bc)" = 1 ]; then eval "${what}_max=$t"; fi
  if [ -z "$clo" ] || [ "$(echo "$c < $clo" | bc)" = 1 ]; then eval "${what}_cpu_min=$c"; fi
  if [ -z "$chi" ] || [ "$(echo "$c > $chi" | bc)" = 1 ]; then eval "${what}_cpu_max=$c"; fi
}
