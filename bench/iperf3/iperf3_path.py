#!/usr/bin/env python3
"""The router-path parts of bench/iperf3/run-iperf3.

    iperf3_path.py RESULTS_FILE CLIENT_NAMESPACE SERVER_ADDRESS PARTS

Appends JSON lines: suite=iperf3 part=tcp (client, server, direction, streams, rep, mbps),
part=test (peer, direction, streams, rep, mbps) and part=udp (rate_mbps, rep, lost_pct, jitter_ms).
"""

import json
import os
import subprocess
import sys

TAVROLIN = os.environ["TAVROLIN_BIN"]
SECS = int(os.environ.get("BENCH_SECS", "5"))
REPEAT = int(os.environ.get("BENCH_REPEAT", "3"))
REFERENCE_PORT = int(os.environ["REFERENCE_PORT"])
STREAMS = (1, 4)
SERVERS = {"tavrolin": 5201, "iperf3": REFERENCE_PORT}


def in_client(namespace, argv, timeout):
    return subprocess.run(["ip", "netns", "exec", namespace, *argv], capture_output=True, text=True, timeout=timeout)


def iperf3_client(namespace, server, port, extra):
    done = in_client(namespace, ["iperf3", "-c", server, "-p", str(port), "-t", str(SECS), "-J", *extra], SECS + 60)
    try:
        return json.loads(done.stdout)["end"], None
    except (ValueError, KeyError):
        return None, (done.stdout.strip() or done.stderr.strip())[-300:]


def tcp_rows(namespace, server, rep):
    for streams in STREAMS:
        for direction, flags in (("upload", []), ("download", ["-R"])):
            for name, port in (SERVERS.items() if rep % 2 else reversed(SERVERS.items())):
                end, error = iperf3_client(namespace, server, port, ["-P", str(streams), *flags])
                row = {"part": "tcp", "server": name, "direction": direction, "streams": streams, "rep": rep}
                yield {**row, "mbps": end["sum_received"]["bits_per_second"] / 1e6} if end else {**row, "error": error}


def test_rows(namespace, server, rep):
    targets = {"tavrolin": server, "iperf3": f"iperf3://{server}:{REFERENCE_PORT}"}
    for streams in STREAMS:
        for peer in (("tavrolin", "iperf3") if rep % 2 else ("iperf3", "tavrolin")):
            done = in_client(namespace, [TAVROLIN, "test", targets[peer], "-t", str(SECS), "-P", str(streams), "--json"],
                             SECS * 3 + 60)
            row = {"part": "test", "peer": peer, "streams": streams, "rep": rep}
            if done.returncode != 0:
                yield {**row, "error": done.stderr.strip()[-300:]}
                continue
            record = json.loads([line for line in done.stdout.splitlines() if line.startswith("{")][-1])
            for direction in ("upload", "download"):
                yield {**row, "direction": direction, "mbps": record[f"{direction}_mbps"]}


def udp_rows(namespace, server, rep):
    for rate in (50, 150):
        end, error = iperf3_client(namespace, server, SERVERS["tavrolin"], ["-u", "-b", f"{rate}M"])
        row = {"part": "udp", "rate_mbps": rate, "rep": rep}
        if not end:
            yield {**row, "error": error}
            continue
        total = end["sum"]
        yield {**row, "lost_pct": total["lost_percent"], "jitter_ms": total["jitter_ms"],
               "received_mbps": total["bits_per_second"] / 1e6}


def main(results_path, namespace, server, parts):
    parts = parts.split()
    with open(results_path, "a") as results:
        for rep in range(1, REPEAT + 1):
            makers = ([tcp_rows, test_rows] if "path" in parts else []) + ([udp_rows] if "udp" in parts else [])
            for make in makers:
                for row in make(namespace, server, rep):
                    line = {"suite": "iperf3", "secs": SECS, **row}
                    results.write(json.dumps(line) + "\n")
                    results.flush()
                    print("iperf3:", json.dumps(line), file=sys.stderr)


if __name__ == "__main__":
    main(*sys.argv[1:5])
