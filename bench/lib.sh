# Helpers shared by the benchmark scripts (sourced, not run).

BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_DIR="${BUILD_DIR:-$BENCH_DIR/../build}"
CLIENT_BENCH="${CLIENT_BENCH:-$BUILD_DIR/bench/client_bench}"
HOST=127.0.0.1

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "bench: $tool is missing (scripts/install-deps)" >&2; exit 1; }
  done
  [ -x "$CLIENT_BENCH" ] || { echo "bench: $CLIENT_BENCH is missing (make build)" >&2; exit 1; }
}

# A TCP port on loopback where nothing listens yet, other than those given as arguments.
free_port() {
  local port taken
  while :; do
    port=$(( (RANDOM % 20000) + 30000 ))
    taken=0
    for other in "$@"; do [ "$other" = "$port" ] && taken=1; done
    [ $taken = 0 ] && ! (exec 3<>/dev/tcp/$HOST/$port) 2>/dev/null && break
  done
  echo "$port"
}

wait_for_port() {
  for _ in $(seq 150); do
    (exec 3<>/dev/tcp/$HOST/$1) 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: nothing listens on $1" >&2
  return 1
}

# CPU seconds (user + system) a running process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"
}

# Runs a command and prints its CPU seconds (user + system) on fd 3; its stdout passes through.
run_counting_cpu() {
  local times
  times=$(mktemp)
  /usr/bin/time -f "%U %S" -o "$times" "$@"
  local status=$?
  awk '{ printf "%.3f\n", $1 + $2 }' "$times" >&3
  rm -f "$times"
  return $status
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
