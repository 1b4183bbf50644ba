#!/usr/bin/env python3
"""The cases of bench/realtime/run-realtime, over a client — router — server path whose router
drops and delays the datagrams of both tools alike.

    realtime_path.py RESULTS_FILE NAMESPACE_PREFIX SERVER_ADDRESS RAW_DIR

Per case and round, one `tavrolin test -t 1 --json` (its idle period read from realtime_periods)
and one `irtt client` over the idle period's length, in alternating order. Appends JSON lines
suite=realtime (case, tool, rep, injected conditions, per direction: sent, lost, loss_pct,
pdv_p95_ms; irtt also ipdv_p95_ms).

Environment: TAVROLIN_BIN, IRTT_PORT, NFQ_DELAY_BIN (empty: the jitter cases are skipped),
BENCH_REPEAT (rounds, default 3), BENCH_REALTIME_CASES (a regex on case names).
"""

import json
import math
import os
import re
import subprocess
import sys
import time
from dataclasses import dataclass

TAVROLIN = os.environ["TAVROLIN_BIN"]
IRTT_PORT = int(os.environ["IRTT_PORT"])
NFQ_DELAY = os.environ.get("NFQ_DELAY_BIN", "")
REPEAT = int(os.environ.get("BENCH_REPEAT", "3"))
CASE_FILTER = re.compile(os.environ.get("BENCH_REALTIME_CASES", ""))
PROBE_PORT = 15201
# The probe's "call" profile and the length of its idle period, which irtt matches.
INTERVAL = "20ms"
LENGTH = 172
IDLE_SECS = 5
DELAY_QUEUE = 7
DELAY_BASE_US = 1000
PORTS = f"{PROBE_PORT},{IRTT_PORT}"


@dataclass(frozen=True)
class Case:
    name: str
    # Every Nth datagram of the direction dropped (None: none). Deterministic rather than random:
    # over 250 datagrams a random 1 % drop is 2.5 ± 1.6 datagrams per run, so two tools measuring
    # the same path would disagree by more than the half point compared here from chance alone.
    up_every: int | None = None
    down_every: int | None = None
    down_spread_us: int = 0


CASES = [
    Case("loss-none"),
    Case("loss-1up-5down", up_every=100, down_every=20),
    Case("loss-5up-1down", up_every=20, down_every=100),
    Case("jitter-5ms-down", down_spread_us=5000),
    Case("jitter-20ms-down", down_spread_us=20000),
]


def log(text):
    print("realtime:", text, file=sys.stderr, flush=True)


def in_namespace(prefix, side, argv, timeout=30, check=True):
    done = subprocess.run(["ip", "netns", "exec", f"{prefix}-{side}", *argv], capture_output=True, text=True,
                          timeout=timeout)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {(done.stderr or done.stdout).strip()[-300:]}")
    return done


def nearest_rank(sorted_values, percent):
    """The probe's percentile (app/client/loaded_figures.cpp), so both tools' figures reduce alike."""
    rank = math.ceil(percent / 100.0 * len(sorted_values))
    return sorted_values[min(max(rank, 1), len(sorted_values)) - 1]


def pdv_p95_ms(delays_ns):
    """p95 of the one-way delays relative to the fastest, as the probe reports them."""
    if not delays_ns:
        return None
    fastest = min(delays_ns)
    return nearest_rank(sorted((d - fastest) / 1e6 for d in delays_ns), 95)


def ipdv_p95_ms(ipdv_ns):
    if not ipdv_ns:
        return None
    return nearest_rank(sorted(abs(v) / 1e6 for v in ipdv_ns), 95)


def drop_rule(interface, match, every):
    return ["iptables", "-A", "FORWARD", "-i", interface, "-p", "udp", "-m", "multiport", match, PORTS,
            "-m", "statistic", "--mode", "nth", "--every", str(every), "--packet", "0", "-j", "DROP"]


class Conditions:
    """The router's rules for one case, and the delay helper when the case spreads delays."""

    def __init__(self, prefix, case, raw_dir):
        self.prefix, self.case, self.raw_dir = prefix, case, raw_dir
        self.delay = None

    def __enter__(self):
        in_namespace(self.prefix, "router", ["iptables", "-F", "FORWARD"])
        if self.case.up_every:
            in_namespace(self.prefix, "router", drop_rule("to-client", "--dports", self.case.up_every))
        if self.case.down_every:
            in_namespace(self.prefix, "router", drop_rule("to-server", "--sports", self.case.down_every))
        if self.case.down_spread_us:
            self.start_delay()
            in_namespace(self.prefix, "router", [
                "iptables", "-A", "FORWARD", "-i", "to-server", "-p", "udp", "-m", "multiport", "--sports", PORTS,
                "-j", "NFQUEUE", "--queue-num", str(DELAY_QUEUE)])
        return self

    def start_delay(self):
        errors = open(os.path.join(self.raw_dir, f"{self.case.name}-delay.log"), "w")
        self.delay = subprocess.Popen(
            ["ip", "netns", "exec", f"{self.prefix}-router", NFQ_DELAY, str(DELAY_QUEUE), str(DELAY_BASE_US),
             str(self.case.down_spread_us)], stdout=subprocess.PIPE, stderr=errors, text=True)
        # The rule may only send packets to the queue once the helper listens on it.
        if "ready" not in (self.delay.stdout.readline() or ""):
            self.delay.kill()
            raise RuntimeError("the delay helper did not start")

    def __exit__(self, *_):
        in_namespace(self.prefix, "router", ["iptables", "-F", "FORWARD"], check=False)
        if self.delay:
            self.delay.terminate()
            self.delay.wait(timeout=10)


def tavrolin_run(prefix, server, raw_path):
    done = in_namespace(prefix, "client", [TAVROLIN, "test", f"{server}:{PROBE_PORT}", "-t", "1", "--json"],
                        timeout=120, check=False)
    with open(raw_path, "w") as raw:
        raw.write(done.stdout + done.stderr)
    records = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not records:
        return {"error": (done.stderr.strip() or "no result record")[-300:]}
    record = json.loads(records[-1])
    if not record.get("realtime_periods"):
        return {"error": "the result has no real-time periods"}
    idle = json.loads(record["realtime_periods"]).get("idle")
    if not idle:
        return {"error": "the probe reported no idle period"}
    row = {}
    for direction in ("upload", "download"):
        figures = idle[direction]
        row.update({f"{direction}_sent": figures["sent"], f"{direction}_lost": figures["lost"],
                    f"{direction}_loss_pct": figures["loss_pct"], f"{direction}_pdv_p95_ms": figures["pdv_p95_ms"]})
    return row


def irtt_run(prefix, server, raw_path):
    done = in_namespace(prefix, "client", [
        "irtt", "client", "-Q", "-i", INTERVAL, "-l", str(LENGTH), "-d", f"{IDLE_SECS}s", "--wait=1s",
        "-o", raw_path, f"{server}:{IRTT_PORT}"], timeout=IDLE_SECS + 60, check=False)
    try:
        with open(raw_path) as raw:
            report = json.load(raw)
    except (OSError, ValueError):
        return {"error": (done.stderr.strip() or "no irtt output")[-300:]}
    stats, trips = report["stats"], report.get("round_trips") or []
    lost = {kind: sum(1 for trip in trips if trip.get("lost") == kind) for kind in ("true", "true_up", "true_down")}
    up_sent = stats["packets_sent"]
    # irtt counts the downstream's loss over what reached the server: the replies it sent.
    down_sent = stats["server_packets_received"]
    row = {
        "upload_sent": up_sent, "upload_lost": lost["true_up"], "upload_loss_pct": stats["upstream_loss_percent"],
        "download_sent": down_sent, "download_lost": lost["true_down"],
        "download_loss_pct": stats["downstream_loss_percent"],
        # Lost with no way to tell the direction (the server's receive window did not say).
        "lost_unattributed": lost["true"],
    }
    for direction, key in (("upload", "send"), ("download", "receive")):
        delays = [trip["delay"][key] for trip in trips if key in (trip.get("delay") or {})]
        ipdvs = [trip["ipdv"][key] for trip in trips if key in (trip.get("ipdv") or {})]
        row[f"{direction}_pdv_p95_ms"] = pdv_p95_ms(delays)
        row[f"{direction}_ipdv_p95_ms"] = ipdv_p95_ms(ipdvs)
    return row


def injected(case):
    return {"inject_upload_loss_pct": 100 / case.up_every if case.up_every else 0,
            "inject_download_loss_pct": 100 / case.down_every if case.down_every else 0,
            "inject_download_spread_ms": case.down_spread_us / 1000}


def main(results_path, prefix, server, raw_dir):
    tools = {"tavrolin": tavrolin_run, "irtt": irtt_run}
    with open(results_path, "a") as results:
        for case in CASES:
            if not CASE_FILTER.search(case.name):
                continue
            if case.down_spread_us and not NFQ_DELAY:
                log(f"{case.name} skipped: the delay helper nfq_delay was not built")
                continue
            with Conditions(prefix, case, raw_dir):
                for rep in range(1, REPEAT + 1):
                    for tool in (("tavrolin", "irtt") if rep % 2 else ("irtt", "tavrolin")):
                        started = time.monotonic()
                        raw_path = os.path.join(raw_dir, f"{case.name}-{tool}-{rep}.json")
                        line = {"suite": "realtime", "case": case.name, "tool": tool, "rep": rep, **injected(case),
                                **tools[tool](prefix, server, raw_path),
                                "seconds": round(time.monotonic() - started, 1)}
                        results.write(json.dumps(line) + "\n")
                        results.flush()
                        log(json.dumps(line))


if __name__ == "__main__":
    main(*sys.argv[1:5])
