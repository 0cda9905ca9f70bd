# Sourced by the scripts that run many independent checks.
# run_parallel JOBS FUNCTION ITEM...: runs `FUNCTION ITEM` for every item, JOBS at a time, and
# returns 1 when any of them failed (each run reports its own failure).
run_parallel() {
  local jobs=$1 fn=$2 failed=0 running=0 item
  shift 2
  for item in "$@"; do
    if [ $running -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    "$fn" "$item" &
    running=$((running + 1))
  done
  while [ $running -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return $failed
}
