#!/usr/bin/env bash
# Both directions at once over a router path, client — router — server:
#  - tbf at 100 Mbit/s on each router egress with a deep queue (500 kB, 40 ms): a full-duplex path.
#    The phase's two rates add up to about twice one direction's, and its loaded median is at least
#    that of the worse one-way phase (a ping now waits in both queues).
#  - one tbf at 100 Mbit/s shared by both directions (both router ports' ingress redirected into one
#    ifb): a link that carries one direction at a time. A direction keeps less than half of its
#    solo rate (the collapse finding) and the two rates add up to no more than one direction alone.
# 2 streams, 3 s per phase.
#   both_directions.sh TAVROLIN_BINARY
# Exit 77 (skipped, with the reason) where namespaces, tc or ifb are not permitted.
set -uo pipefail

TAVROLIN_BIN=${1:?usage: both_directions.sh TAVROLIN_BINARY}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/accuracy/sandbox.sh"
source "$ROOT/bench/loaded/router-path.sh"

if ! reason=$(path_permitted); then
    echo "SKIPPED: the both-directions check needs private network namespaces: $reason"
    exit 77
fi

sandbox_enter path_destroy

path_create both || { echo "FAILED: could not create the namespaces"; exit 1; }

# One tbf for both directions: whatever enters the router on either port waits in the same queue.
shape_shared() {
    local rate=$1 queue=$2 device
    path_in router ip link add ifb-shared type ifb || return 1
    path_in router ip link set ifb-shared up || return 1
    path_in router tc qdisc replace dev ifb-shared root tbf rate "$rate" burst 25000 limit "$queue" || return 1
    for device in to-client to-server; do
        path_in router tc qdisc del dev "$device" root 2>/dev/null
        path_in router tc qdisc add dev "$device" handle ffff: ingress || return 1
        path_in router tc filter add dev "$device" parent ffff: protocol all u32 match u32 0 0 \
            action mirred egress redirect dev ifb-shared || return 1
    done
}

path_spawn server "$TAVROLIN_BIN" serve >"$SANDBOX/serve.log" 2>&1
path_await_listener 15201

run_both() {
    if ! path_in client timeout 60 "$TAVROLIN_BIN" test "$PATH_SERVER_ADDR:15201" -t 3 -P 2 --both --json \
            >"$SANDBOX/$1.json" 2>"$SANDBOX/$1.log"; then
        echo "FAILED: the $1 test did not complete"
        cat "$SANDBOX/$1.log" "$SANDBOX/serve.log"
        exit 1
    fi
}

path_shape 100mbit 500000 || { echo "FAILED: could not shape the router"; exit 1; }
run_both duplex
if ! shape_shared 100mbit 500000; then
    echo "SKIPPED: one queue for both directions needs ifb, u32 and mirred in this kernel"
    exit 77
fi
run_both shared

python3 - "$SANDBOX/duplex.json" "$SANDBOX/shared.json" <<'PY'
import json, sys

def result(path):
    return json.loads([line for line in open(path) if line.startswith("{")][-1])

failed = False
def check(ok, text):
    global failed
    failed |= not ok
    print(f"{'ok  ' if ok else 'FAIL'} {text}")

duplex, shared = result(sys.argv[1]), result(sys.argv[2])
for name, r in (("duplex", duplex), ("shared", shared)):
    print(f"{name}: alone up {r['upload_mbps']:.1f} down {r['download_mbps']:.1f}; both up {r['both_upload_mbps']:.1f} "
          f"down {r['both_download_mbps']:.1f} ({r['both_upload_share_pct']:.0f} % / {r['both_download_share_pct']:.0f} %); "
          f"p50 up {r['upload_loaded_p50_ms']} down {r['download_loaded_p50_ms']} both {r['both_loaded_p50_ms']} ms; "
          f"RPM idle {r['rpm_idle']:.0f} loaded {r['rpm_loaded']:.0f}")

one_way = (duplex["upload_mbps"] + duplex["download_mbps"]) / 2
check(1.7 <= duplex["both_sum_mbps"] / one_way <= 2.1,
      f"full duplex: the sum is {duplex['both_sum_mbps'] / one_way:.2f} x one direction (1.7 to 2.1)")
worse = max(duplex["upload_loaded_p50_ms"], duplex["download_loaded_p50_ms"])
check(duplex["both_loaded_p50_ms"] >= 0.95 * worse,
      f"full duplex: loaded p50 {duplex['both_loaded_p50_ms']:.1f} ms against the worse direction's {worse:.1f} ms")
check(not duplex["both_note"] and duplex["both_grade"] is not None, "full duplex: the phase ran and was graded")

shares = (shared["both_upload_share_pct"], shared["both_download_share_pct"])
check(min(shares) < 50, f"shared queue: a direction collapsed (kept {min(shares):.0f} % of its solo rate)")
check(shared["both_sum_mbps"] <= 1.2 * max(shared["upload_mbps"], shared["download_mbps"]),
      "shared queue: both together carry no more than one direction alone")
sys.exit(1 if failed else 0)
PY
