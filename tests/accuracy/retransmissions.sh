#!/usr/bin/env bash
# TCP's retransmissions as a test records them, over a router queue: client — router — server with
# tbf at 100 Mbit/s on both router egresses. A 30 kB queue drops in both directions, and the
# upload's share agrees with the kernel's own counters in the client's namespace (RetransSegs over
# all data segments sent between the upload's start and end) within 10 % of it or 0.1 point; a
# deep queue drops far less. 4 streams, 4 s each way.
#   retransmissions.sh TAVROLIN_BINARY
# Exit 77 (skipped, with the reason) where namespaces or tc are not permitted.
set -uo pipefail

TAVROLIN_BIN=${1:?usage: retransmissions.sh TAVROLIN_BINARY}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/accuracy/sandbox.sh"
source "$ROOT/bench/loaded/router-path.sh"

router_path_enter "the retransmission check" retrans
path_spawn server "$TAVROLIN_BIN" serve >"$SANDBOX/serve.log" 2>&1
path_await_listener 15201

# Runs one test in the client's namespace, reading the kernel's TCP counters there as the upload
# phase begins and as it ends; prints the result line with the kernel's share added.
run_test() {
    python3 - "$(path_ns client)" "$TAVROLIN_BIN" "$PATH_SERVER_ADDR" <<'PY'
import json, subprocess, sys
namespace, binary, server = sys.argv[1:]

def tcp_counters():
    lines = subprocess.run(["ip", "netns", "exec", namespace, "cat", "/proc/net/snmp"],
                           capture_output=True, text=True, check=True).stdout.splitlines()
    names, values = [line.split()[1:] for line in lines if line.startswith("Tcp:")]
    return dict(zip(names, map(int, values)))

test = subprocess.Popen(["ip", "netns", "exec", namespace, binary, "test", f"{server}:15201", "-t", "4", "-P", "4",
                         "--json-stream"], stdout=subprocess.PIPE, text=True)
marks = {}
result = None
for line in test.stdout:
    record = json.loads(line)
    if record["type"] == "phase" and record["phase"] in ("upload", "download"):
        marks[record["phase"]] = tcp_counters()
    elif record["type"] == "result":
        result = record["result"]
    elif record["type"] == "error":
        sys.exit(f"the test failed: {record}")
if test.wait() != 0 or result is None:
    sys.exit("the test did not complete")
start, end = marks["upload"], marks["download"]
retransmitted = end["RetransSegs"] - start["RetransSegs"]
# OutSegs leaves retransmitted segments out; the kernel's share counts them among those sent.
sent = end["OutSegs"] - start["OutSegs"] + retransmitted
result["kernel_upload_retrans_pct"] = 100.0 * retransmitted / sent if sent else None
print(json.dumps(result))
PY
}

declare -A upload download kernel
for queue in 30000 4000000; do
    path_shape 100mbit "$queue" || { echo "FAILED: could not shape the router"; exit 1; }
    if ! line=$(run_test 2>"$SANDBOX/test.log"); then
        echo "FAILED: the test over the $queue-byte queue did not complete"
        cat "$SANDBOX/test.log" "$SANDBOX/serve.log"
        exit 1
    fi
    read -r upload[$queue] download[$queue] kernel[$queue] < <(python3 -c '
import json, sys
r = json.loads(sys.argv[1])
print(r["upload_retrans_pct"], r["download_retrans_pct"], r["kernel_upload_retrans_pct"])' "$line")
    echo "queue $queue B: upload ${upload[$queue]} %, download ${download[$queue]} %, kernel's upload ${kernel[$queue]} %"
done

python3 - "${upload[30000]}" "${download[30000]}" "${kernel[30000]}" "${upload[4000000]}" "${download[4000000]}" <<'PY'
import sys
def number(text):
    return None if text in ("None", "null") else float(text)
up, down, kernel, deep_up, deep_down = map(number, sys.argv[1:])
checks = [
    ("the short queue retransmits in both directions", up is not None and down is not None and up > 0 and down > 0),
    ("the upload's share agrees with the kernel's", up is not None and kernel is not None
     and abs(up - kernel) <= max(0.1, 0.1 * kernel)),
    ("a deep queue retransmits far less", None not in (deep_up, deep_down, up, down)
     and deep_up <= up / 4 and deep_down <= down / 4),
]
for name, ok in checks:
    print(f"{'ok  ' if ok else 'FAIL'} {name}")
sys.exit(0 if all(ok for _, ok in checks) else 1)
PY
