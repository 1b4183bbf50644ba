#!/usr/bin/env python3
"""The server's CPU per byte serving an iperf3 client on loopback: `tavrolin serve` (its iperf3
listener on 5201) against `iperf3 -s`, run by bench/iperf3/run-iperf3 inside a private namespace.

    iperf3_cpu.py RESULTS_FILE

Appends suite=iperf3 part=cpu lines: server, direction, streams, rep, gb, server_cpu_s, cpu_s_per_gb.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cpu"))
from cpu_per_byte import TAVROLIN, cpu_seconds, wait_for_port  # noqa: E402

SECS = int(os.environ.get("BENCH_SECS", "5"))
# Five: on loopback the kernel charges a stream's TCP work to whichever end's call runs it.
REPEATS = int(os.environ.get("BENCH_IPERF3_CPU_REPEATS", "5"))
STREAMS = [int(n) for n in os.environ.get("BENCH_IPERF3_CPU_STREAMS", "1 4 16").split()]
REFERENCE_PORT = int(os.environ["REFERENCE_PORT"])


def served(server, port, streams, direction):
    before = cpu_seconds(server.pid)
    command = ["iperf3", "-c", "127.0.0.1", "-p", str(port), "-t", str(SECS), "-P", str(streams), "-J"]
    done = subprocess.run(command + (["-R"] if direction == "download" else []), capture_output=True, text=True,
                          timeout=SECS + 60)
    after = cpu_seconds(server.pid)
    try:
        received = json.loads(done.stdout)["end"]["sum_received"]
    except (ValueError, KeyError):
        return {"error": (done.stdout.strip() or done.stderr.strip())[-300:]}
    gb = received["bytes"] / 1e9
    return {"gb": gb, "server_cpu_s": after - before, "cpu_s_per_gb": (after - before) / gb if gb else None}


def main(results_path):
    sandbox = tempfile.mkdtemp()
    os.environ.update(HOME=sandbox, XDG_DATA_HOME=os.path.join(sandbox, "data"))
    servers = {"tavrolin": (subprocess.Popen([TAVROLIN, "serve"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL), 5201),
               "iperf3": (subprocess.Popen(["iperf3", "-s", "-p", str(REFERENCE_PORT)], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL), REFERENCE_PORT)}
    try:
        for _, port in servers.values():
            wait_for_port(port)
        with open(results_path, "a") as results:
            for rep in range(1, REPEATS + 1):
                for streams in STREAMS:
                    for direction in ("upload", "download"):
                        order = list(servers.items()) if rep % 2 else list(reversed(servers.items()))
                        for name, (process, port) in order:
                            line = {"suite": "iperf3", "part": "cpu", "server": name, "direction": direction,
                                    "streams": streams, "rep": rep, **served(process, port, streams, direction)}
                            results.write(json.dumps(line) + "\n")
                            results.flush()
                            print("iperf3:", json.dumps(line), file=sys.stderr)
    finally:
        for process, _ in servers.values():
            process.terminate()
            process.wait()
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
