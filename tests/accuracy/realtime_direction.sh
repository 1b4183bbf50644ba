#!/usr/bin/env bash
# The real-time probe over a client — router — server path: 5 % of the client's datagrams dropped
# on the way up show as upload loss and not as download loss, and the server's datagrams held 1 ms
# plus up to 20 ms on the way down show in the download's delay variation and not in the upload's
# while the link is idle (under load the bulk streams' own queues spread both). A whole
# default-profile test, 3 s each way.
#   realtime_direction.sh TAVROLIN_BINARY NFQ_DELAY_BINARY
# Exit 77 (skipped, with the reason) where namespaces or the delay helper are not available.
set -uo pipefail

TAVROLIN_BIN=${1:?usage: realtime_direction.sh TAVROLIN_BINARY NFQ_DELAY_BINARY}
NFQ_DELAY_BIN=${2:-}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/accuracy/sandbox.sh"
source "$ROOT/bench/loaded/router-path.sh"

DELAY_QUEUE=7
if [ -z "$NFQ_DELAY_BIN" ] || [ ! -x "$NFQ_DELAY_BIN" ]; then
    echo "SKIPPED: the delay helper nfq_delay was not built (libnetfilter-queue-dev is missing)"
    exit 77
fi
router_path_enter "the real-time probe check" realtime
path_spawn server "$TAVROLIN_BIN" serve >"$SANDBOX/serve.log" 2>&1
path_await_listener 15201 || { echo "FAILED: the server did not listen"; cat "$SANDBOX/serve.log"; exit 1; }

path_in router iptables -A FORWARD -i to-client -p udp --dport 15201 \
    -m statistic --mode random --probability 0.05 -j DROP || { echo "FAILED: no loss rule"; exit 1; }
path_spawn router "$NFQ_DELAY_BIN" "$DELAY_QUEUE" 1000 20000 >"$SANDBOX/delay.status" 2>"$SANDBOX/delay.log"
for _ in $(seq 100); do
    grep -q ready "$SANDBOX/delay.status" && break
    sleep 0.1
done
grep -q ready "$SANDBOX/delay.status" || { echo "FAILED: the delay helper did not start"; cat "$SANDBOX/delay.log"; exit 1; }
path_in router iptables -A FORWARD -i to-server -p udp --sport 15201 -j NFQUEUE --queue-num "$DELAY_QUEUE" \
    || { echo "FAILED: no delay rule"; exit 1; }

if ! path_in client "$TAVROLIN_BIN" test "$PATH_SERVER_ADDR:15201" -t 3 --json >"$SANDBOX/result.json" \
    2>"$SANDBOX/test.log"; then
    echo "FAILED: the test did not complete"
    cat "$SANDBOX/test.log" "$SANDBOX/serve.log"
    exit 1
fi

python3 - "$SANDBOX/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
up, down = r["realtime_upload_loss_pct"], r["realtime_download_loss_pct"]
up_pdv, down_pdv = r["realtime_upload_pdv_p95_ms"], r["realtime_download_pdv_p95_ms"]
print(f"loss: upload {up} %, download {down} %; p95 delay variation: upload {up_pdv} ms, download {down_pdv} ms; "
      f"MOS {r['call_mos']}, calls {r['calls_verdict']}, games {r['games_verdict']}")
periods = json.loads(r["realtime_periods"])
idle_up_pdv = periods["idle"]["upload"]["pdv_p95_ms"]
idle_down_pdv = periods["idle"]["download"]["pdv_p95_ms"]
print(f"idle p95 delay variation: upload {idle_up_pdv} ms, download {idle_down_pdv} ms")
checks = [
    ("the probe ran idle, in the upload and in the download", set(periods) == {"idle", "upload", "download"}),
    ("5 % dropped on the way up is upload loss", up is not None and 2 <= up <= 9),
    ("nothing dropped on the way down is no download loss", down is not None and down < 1),
    ("a varying hold on the way down spreads the download's delays", idle_down_pdv is not None and idle_down_pdv >= 10),
    ("the way up keeps its delays close together", idle_up_pdv is not None and idle_up_pdv < idle_down_pdv / 4),
    ("the loss is more than a call tolerates", r["calls_verdict"] in ("fair", "poor")),
]
for name, ok in checks:
    print(f"{'ok  ' if ok else 'FAIL'} {name}")
sys.exit(0 if all(ok for _, ok in checks) else 1)
PY
