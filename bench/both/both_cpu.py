#!/usr/bin/env python3
"""CPU per byte of the both phase at each end against the two one-way phases, on loopback (run by
bench/both/run-both inside a private network namespace).

    both_cpu.py RESULTS_FILE

One `tavrolin test --both` per run; the CPU of each phase at each end is read at the progress
lines "upload: started", "download: started", "both: started" and at the end. The one-way cost of
the bytes the both phase moved is its upload bytes at the upload phase's cost per byte plus its
download bytes at the download phase's; the ratio is the both phase's CPU over that.
Appends suite=both part=cpu lines: streams, rep, end, ratio, and the figures behind it.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cpu"))
from cpu_per_byte import OUR_PORT, TAVROLIN, cpu_seconds, wait_cpu, wait_for_port  # noqa: E402

SECS = int(os.environ.get("BENCH_BOTH_CPU_SECS", "4"))
REPEATS = int(os.environ.get("BENCH_BOTH_CPU_REPEATS", "3"))
STREAMS = [int(n) for n in os.environ.get("BENCH_BOTH_CPU_STREAMS", "1 4").split()]
PHASES = ("upload", "download", "both")


def run_once(server, streams):
    client = subprocess.Popen([TAVROLIN, "test", "127.0.0.1", "-t", str(SECS), "-P", str(streams), "--both", "--json"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    marks = {}
    for line in client.stderr:
        for phase in PHASES:
            if line.startswith(f"{phase}: started"):
                marks[phase] = (time.monotonic(), cpu_seconds(client.pid), cpu_seconds(server.pid))
    record = json.loads(client.stdout.read().strip().splitlines()[-1])
    marks["end"] = (time.monotonic(), wait_cpu(client), cpu_seconds(server.pid))
    gb = lambda mbps, secs: mbps * 1e6 / 8 * secs / 1e9
    upload_secs = marks["download"][0] - marks["upload"][0]
    volume = {"upload": gb(record["upload_mbps"], upload_secs), "download": gb(record["download_mbps"], SECS),
              "both_upload": gb(record["both_upload_mbps"], SECS), "both_download": gb(record["both_download_mbps"], SECS)}
    spans = {"upload": ("upload", "download"), "download": ("download", "both"), "both": ("both", "end")}
    for end, at in (("client", 1), ("server", 2)):
        cpu = {phase: marks[stop][at] - marks[start][at] for phase, (start, stop) in spans.items()}
        one_way = (volume["both_upload"] * cpu["upload"] / volume["upload"] +
                   volume["both_download"] * cpu["download"] / volume["download"])
        yield {"end": end, "ratio": cpu["both"] / one_way if one_way > 0 else None,
               "both_cpu_s": cpu["both"], "one_way_cpu_s": one_way,
               "both_gb": volume["both_upload"] + volume["both_download"],
               "both_upload_mbps": record["both_upload_mbps"], "both_download_mbps": record["both_download_mbps"],
               "upload_mbps": record["upload_mbps"], "download_mbps": record["download_mbps"]}


def main(results_path):
    sandbox = tempfile.mkdtemp()
    os.environ.update(HOME=sandbox, XDG_DATA_HOME=os.path.join(sandbox, "data"))
    server = subprocess.Popen([TAVROLIN, "serve"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(OUR_PORT)
        with open(results_path, "a") as results:
            for rep in range(1, REPEATS + 1):
                for streams in STREAMS:
                    for line in run_once(server, streams):
                        line = {"suite": "both", "part": "cpu", "streams": streams, "rep": rep, "secs": SECS, **line}
                        results.write(json.dumps(line) + "\n")
                        print("both:", json.dumps(line), file=sys.stderr)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
