# Sourced by scripts/demo and scripts/test: every step prints one line, what
# it does and how long it took; what the step's commands print goes to one
# log file, whose last lines are shown when a step fails.
#
#   steps_begin <name>      opens build/logs/<name>.log and prints its path
#   step "<what>" cmd...    runs cmd with its output in the log
steps_begin() {
  mkdir -p build/logs
  STEPS_LOG="$PWD/build/logs/$1.log"
  : >"$STEPS_LOG"
  echo "log: $STEPS_LOG"
}

step() {
  local what=$1
  shift
  local start=$SECONDS
  printf '%-52s' "$what ..."
  printf '\n==== %s\n' "$what" >>"$STEPS_LOG"
  local rc=0
  "$@" >>"$STEPS_LOG" 2>&1 || rc=$?
  local took=$((SECONDS - start))
  if [ "$rc" -eq 0 ]; then
    printf ' done (%ds)\n' "$took"
    return 0
  fi
  printf ' FAILED (%ds, exit %d)\n' "$took" "$rc"
  echo "---- last lines of $STEPS_LOG:"
  tail -n 40 "$STEPS_LOG"
  exit "$rc"
}

# Prints the last line of the log that matches the pattern, indented: the
# summary a step's tool wrote (ctest's count of tests run, say).
step_summary() {
  local line
  line=$(grep -E "$1" "$STEPS_LOG" | tail -n 1) || return 0
  [ -n "$line" ] && printf '    %s\n' "$line"
  return 0
}
