#!/usr/bin/env bash
# The grade under load must follow the queue in the path: client — router — server with tbf at
# 10 Mbit/s on both router egresses; a 1.25 MB queue (a second of traffic) grades C or worse, a
# 30 kB queue (24 ms) A or better. 4 streams, 4 s each way.
#   loaded_latency_grade.sh TAVROLIN_BINARY
# Exit 77 (skipped, with the reason) where namespaces or tc are not permitted.
set -uo pipefail

TAVROLIN_BIN=${1:?usage: loaded_latency_grade.sh TAVROLIN_BINARY}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/accuracy/sandbox.sh"
source "$ROOT/bench/loaded/router-path.sh"

router_path_enter "the loaded-latency check" grade
path_spawn server "$TAVROLIN_BIN" serve >"$SANDBOX/serve.log" 2>&1
path_await_listener 15201

failed=0
# queue_bytes accepted_grades
for case in "1250000 C D F" "30000 A+ A"; do
    read -r queue grades <<<"$case"
    path_shape 10mbit "$queue" || { echo "FAILED: could not shape the router"; exit 1; }
    if ! path_in client timeout 90 "$TAVROLIN_BIN" test "$PATH_SERVER_ADDR:15201" -t 4 -P 4 --json \
            >"$SANDBOX/result.json" 2>"$SANDBOX/test.log"; then
        echo "FAILED: the test over the $queue-byte queue did not complete"
        cat "$SANDBOX/test.log" "$SANDBOX/serve.log"
        exit 1
    fi
    python3 - "$SANDBOX/result.json" "$queue" $grades <<'PY' || failed=1
import json, sys
path, queue, *accepted = sys.argv[1:]
result = json.loads([line for line in open(path) if line.startswith("{")][-1])
grade = result["load_grade"]
ok = grade in accepted
print(f"{'ok  ' if ok else 'FAIL'} queue {queue} B: grade {grade} (accepted {' '.join(accepted)}); "
      f"idle median {result['latency_median_ms']} ms, loaded p50 upload {result['upload_loaded_p50_ms']} ms, "
      f"download {result['download_loaded_p50_ms']} ms")
sys.exit(0 if ok else 1)
PY
done
exit $failed
