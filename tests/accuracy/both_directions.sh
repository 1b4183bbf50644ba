#!/usr/bin/env bash
# Both directions at once over a router path, client — router — server:
#  - tbf at 100 Mbit/s on each router egress with a deep queue (500 kB, 40 ms): a full-duplex path.
#    The phase's two rates add up to about twice one direction's, and its loaded median shows the
#    standing queues (at least half the worse one-way phase's).
#  - one tbf at 100 Mbit/s shared by both directions (both router ports' ingress redirected into one
#    ifb): a link that carries one direction at a time. Such a medium also loses airtime to
#    turnarounds and contention once both ends talk, so the shared queue drops to 40 Mbit/s when
#    the both phase begins (awaited on --json-stream). However those 40 Mbit/s split, the smaller
#    direction keeps at most a fifth of its solo rate: the collapse finding (below half) shows
#    with a wide margin, not by the luck of one run, and both together carry less than one alone.
# 2 streams, 3 s per phase.
#   both_directions.sh TAVROLIN_BINARY
# Exit 77 (skipped, with the reason) where namespaces, tc or ifb are not permitted.
set -uo pipefail

TAVROLIN_BIN=${1:?usage: both_directions.sh TAVROLIN_BINARY}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/accuracy/sandbox.sh"
source "$ROOT/bench/loaded/router-path.sh"

router_path_enter "the both-directions check" both
# A deep queue stands full only under senders that back off on loss, as most hosts' do; a namespace
# inherits the host's choice, and a delay-based one (BBR) keeps the queue short by a margin that
# varies run to run, which would leave the latency check to chance. Reno is allowed in every namespace.
for side in client server; do
    path_in "$side" sysctl -qw net.ipv4.tcp_congestion_control=reno ||
        { echo "FAILED: could not choose Reno in the $side namespace"; exit 1; }
done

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

# run_both NAME [COMMAND...]: one test with --json-stream; COMMAND runs as the both phase begins.
run_both() {
    local name=$1
    shift
    if ! python3 - "$SANDBOX/$name.json" "$TAVROLIN_BIN" "$(path_ns client)" "$PATH_SERVER_ADDR:15201" "$@" \
            2>"$SANDBOX/$name.log" <<'PY'; then
import json, subprocess, sys

out, binary, namespace, server, on_both = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
test = subprocess.Popen(["timeout", "60", "ip", "netns", "exec", namespace, binary, "test", server, "-t", "3", "-P", "2",
                         "--both", "--json-stream"], stdout=subprocess.PIPE, text=True)
result = None
for line in test.stdout:
    record = json.loads(line)
    if record["type"] == "phase" and record["phase"] == "both" and on_both:
        subprocess.run(on_both, check=True)
    elif record["type"] == "result":
        result = record["result"]
    elif record["type"] == "error":
        sys.exit(f"the test failed: {record}")
if test.wait() != 0 or result is None:
    sys.exit("the test did not complete")
json.dump(result, open(out, "w"))
PY
        echo "FAILED: the $name test did not complete"
        cat "$SANDBOX/$name.log" "$SANDBOX/serve.log"
        exit 1
    fi
}

path_shape 100mbit 500000 || { echo "FAILED: could not shape the router"; exit 1; }
run_both duplex
if ! shape_shared 100mbit 500000; then
    echo "SKIPPED: one queue for both directions needs ifb, u32 and mirred in this kernel"
    exit 77
fi
run_both shared ip netns exec "$(path_ns router)" \
    tc qdisc change dev ifb-shared root tbf rate 40mbit burst 25000 limit 500000

python3 - "$SANDBOX/duplex.json" "$SANDBOX/shared.json" <<'PY'
import json, sys

def result(path):
    return json.load(open(path))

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
# Full duplex carries about 2x one direction, a link taking turns about 1x; the bound sits halfway,
# so a deep queue's delayed ACKs and ramp-up (1.77x to 1.95x in runs here) are far from failing it.
check(1.5 <= duplex["both_sum_mbps"] / one_way <= 2.1,
      f"full duplex: the sum is {duplex['both_sum_mbps'] / one_way:.2f} x one direction (1.5 to 2.1)")
worse = max(duplex["upload_loaded_p50_ms"], duplex["download_loaded_p50_ms"])
# A ping of the phase crosses both standing queues, but each direction's window now also covers
# the other queue's wait for its ACKs, so each queue stands only partly full: runs here gave 0.91x
# to 1.60x the worse one-way p50. Half of it still tells a standing queue from an empty path.
check(duplex["both_loaded_p50_ms"] >= 0.5 * worse,
      f"full duplex: loaded p50 {duplex['both_loaded_p50_ms']:.1f} ms against the worse direction's {worse:.1f} ms (at least half)")
check(not duplex["both_note"] and duplex["both_grade"] is not None, "full duplex: the phase ran and was graded")

shares = (shared["both_upload_share_pct"], shared["both_download_share_pct"])
check(min(shares) < 50, f"shared queue: a direction collapsed (kept {min(shares):.0f} % of its solo rate)")
check(shared["both_sum_mbps"] <= 1.2 * max(shared["upload_mbps"], shared["download_mbps"]),
      "shared queue: both together carry no more than one direction alone")
sys.exit(1 if failed else 0)
PY
