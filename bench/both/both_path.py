#!/usr/bin/env python3
"""The router-path parts of bench/both/run-both: our both phase beside iperf3 --bidir, and
back-to-back runs that must not hang.

    both_path.py RESULTS_FILE RAW_DIR CLIENT_NAMESPACE SERVER_ADDRESS PARTS

Appends JSON lines: suite=both part=bidir (tool, streams, rep, upload_mbps, download_mbps) and
part=hang (run, seconds, limit_s, exit).
"""

import json
import os
import subprocess
import sys
import time

TAVROLIN = os.environ["TAVROLIN_BIN"]
SECS = int(os.environ.get("BENCH_SECS", "5"))
REPEAT = int(os.environ.get("BENCH_REPEAT", "3"))
RUNS = int(os.environ.get("BENCH_BOTH_RUNS", "50"))
RUN_SECS = int(os.environ.get("BENCH_BOTH_RUN_SECS", "2"))
STREAMS = (1, 4)
# A run's allowance beyond its three phases: the idle pings, the link questions and start-up.
SLACK_S = 3


def in_client(namespace, argv, timeout):
    return subprocess.run(["ip", "netns", "exec", namespace, *argv], capture_output=True, text=True, timeout=timeout)


def last_json(text):
    return json.loads([line for line in text.splitlines() if line.startswith("{")][-1])


def ours(namespace, server, streams, secs):
    done = in_client(namespace, [TAVROLIN, "test", server, "-t", str(secs), "-P", str(streams), "--both", "--json"],
                     secs * 3 + 60)
    if done.returncode != 0:
        return {"error": done.stderr.strip()[-300:]}
    result = last_json(done.stdout)
    return {"upload_mbps": result["both_upload_mbps"], "download_mbps": result["both_download_mbps"],
            "solo_upload_mbps": result["upload_mbps"], "solo_download_mbps": result["download_mbps"],
            "both_p50_ms": result["both_loaded_p50_ms"], "rpm_loaded": result["rpm_loaded"]}


def theirs(namespace, server, streams, secs):
    done = in_client(namespace, ["iperf3", "-c", server, "-p", "5301", "--bidir", "-t", str(secs), "-P", str(streams),
                                 "-J"], secs + 60)
    try:
        end = json.loads(done.stdout)["end"]
        return {"upload_mbps": end["sum_received"]["bits_per_second"] / 1e6,
                "download_mbps": end["sum_received_bidir_reverse"]["bits_per_second"] / 1e6}
    except (ValueError, KeyError) as problem:
        return {"error": f"iperf3 answered no bidir sums ({problem}): {done.stderr.strip()[-300:]}"}


def main(results_path, raw, namespace, server, parts):
    parts = parts.split()
    with open(results_path, "a") as results:
        def record(line):
            results.write(json.dumps({"suite": "both", **line}) + "\n")
            results.flush()
            print("both:", json.dumps(line), file=sys.stderr)

        if "bidir" in parts:
            for rep in range(1, REPEAT + 1):
                for streams in STREAMS:
                    # Interleaved, the order swapped every round, so a drift of the machine hits both alike.
                    tools = [("tavrolin", ours), ("iperf3", theirs)]
                    for tool, run in tools if rep % 2 else reversed(tools):
                        record({"part": "bidir", "tool": tool, "streams": streams, "rep": rep, "secs": SECS,
                                **run(namespace, server, streams, SECS)})
        if "hang" in parts:
            limit = RUN_SECS * 3 + SLACK_S
            for run in range(1, RUNS + 1):
                started = time.monotonic()
                try:
                    done = in_client(namespace, [TAVROLIN, "test", server, "-t", str(RUN_SECS), "-P", "4", "--both",
                                                 "--json"], limit + 60)
                    status = done.returncode
                    if status != 0:
                        with open(os.path.join(raw, f"hang-{run}.log"), "w") as log:
                            log.write(done.stderr)
                except subprocess.TimeoutExpired:
                    status = "timeout"
                record({"part": "hang", "run": run, "secs": RUN_SECS, "seconds": round(time.monotonic() - started, 3),
                        "limit_s": limit, "exit": status})


if __name__ == "__main__":
    main(*sys.argv[1:6])
