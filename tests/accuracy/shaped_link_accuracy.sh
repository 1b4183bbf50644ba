#!/usr/bin/env bash
# Upload, download and minimum round trip of a real test must match the link it ran on: tbf at
# 100 Mbit/s in both directions (goodput 100 x 1448/1514 = 95.64 Mbit/s: 1448 payload bytes per
# 1514-byte frame) and a fixed one-way delay of 2 ms, 4 streams, 5 s each way.
#   shaped_link_accuracy.sh TAVROLIN_BINARY DELAY_HELPER
# Exit 77 (skipped, with the reason) where namespaces, tc or iptables are not permitted.
set -uo pipefail

TAVROLIN_BIN=${1:?usage: shaped_link_accuracy.sh TAVROLIN_BINARY DELAY_HELPER}
NFQ_DELAY_BIN=${2:-}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/accuracy/sandbox.sh"
source "$ROOT/bench/shaped/netns-link.sh"

RATE=100mbit
EXPECTED_MBPS=95.64
TOLERANCE_PCT=5
DELAY_MS=2
RTT_MARGIN_MS=0.5

if ! reason=$(link_permitted); then
    echo "SKIPPED: shaped-link accuracy needs private network namespaces: $reason"
    exit 77
fi
if [ -z "$NFQ_DELAY_BIN" ] || [ ! -x "$NFQ_DELAY_BIN" ]; then
    echo "SKIPPED: the delay helper nfq_delay was not built (libnetfilter-queue-dev is missing)"
    exit 77
fi

sandbox_enter link_destroy

link_create acc || { echo "FAILED: could not create the namespaces"; exit 1; }
link_shape "$RATE" || { echo "FAILED: could not shape the link"; exit 1; }
link_delay_start "$NFQ_DELAY_BIN" $((DELAY_MS * 1000)) || { echo "FAILED: could not delay the link"; exit 1; }
link_spawn server "$TAVROLIN_BIN" serve >"$SANDBOX/serve.log" 2>&1
for _ in $(seq 100); do
    link_in server ss -Hltn "sport = :15201" | grep -q . && break
    sleep 0.1
done

if ! link_in client timeout 90 "$TAVROLIN_BIN" test "$LINK_SERVER_ADDR:15201" -t 5 -P 4 --json \
        >"$SANDBOX/result.json" 2>"$SANDBOX/test.log"; then
    echo "FAILED: the test did not complete"
    cat "$SANDBOX/test.log" "$SANDBOX/serve.log"
    exit 1
fi

python3 - "$SANDBOX/result.json" "$EXPECTED_MBPS" "$TOLERANCE_PCT" "$DELAY_MS" "$RTT_MARGIN_MS" <<'PY'
import json, sys
path, expected, tolerance, delay, margin = sys.argv[1], *map(float, sys.argv[2:])
lines = [line for line in open(path) if line.strip().startswith("{")]
result = json.loads(lines[-1])
low, high = expected * (1 - tolerance / 100), expected * (1 + tolerance / 100)
checks = [
    ("upload_mbps", result["upload_mbps"], low, high),
    ("download_mbps", result["download_mbps"], low, high),
    ("latency_min_ms", result["latency_min_ms"], delay, delay + margin),
]
failed = False
for name, value, lowest, highest in checks:
    ok = value is not None and lowest <= value <= highest
    failed |= not ok
    print(f"{'ok  ' if ok else 'FAIL'} {name} = {value} (expected {lowest:.3f} .. {highest:.3f})")
sys.exit(1 if failed else 0)
PY
