#!/usr/bin/env python3
"""CPU seconds per gigabyte of each end, ours against iperf3 (run by bench/cpu/run-cpu).

    cpu_per_byte.py RESULTS_FILE

Runs in a private network namespace. Each run appends one JSON line per direction:
tool, direction, streams, rep, mbps, gb, client_cpu_s, server_cpu_s.
"""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TAVROLIN = os.environ["TAVROLIN_BIN"]
SECS = int(os.environ.get("SECS", "4"))
# Five, not three: on loopback the kernel charges a stream's TCP work to whichever end's call runs
# it, so either tool's CPU at one end can swing by 2x from run to run; three runs let two unlucky
# ones decide the median.
REPEATS = int(os.environ.get("REPEATS", "5"))
STREAMS = [int(n) for n in os.environ.get("STREAMS", "1 4 16").split()]
OUR_PORT = 15201
# Tavrolin's own iperf3 listener holds 5201.
IPERF_PORT = 5301
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system time a live process has used so far, all its threads together."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def wait_for_port(port):
    for _ in range(300):
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise SystemExit(f"cpu: nothing listens on {port}")


def wait_cpu(process):
    """Waits for a child and returns its CPU seconds from the kernel's own accounting."""
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime


def run_ours(server, streams):
    client = subprocess.Popen([TAVROLIN, "test", "127.0.0.1", "-t", str(SECS), "-P", str(streams), "--json"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    marks = {}
    for line in client.stderr:
        # Between the pings' summary and the upload only the real-time probe runs (its idle period).
        if " latency: Latency: " in line:
            marks["realtime"] = (time.monotonic(), cpu_seconds(client.pid), cpu_seconds(server.pid))
        for phase in ("upload", "download"):
            if line.startswith(f"{phase}: started"):
                marks[phase] = (time.monotonic(), cpu_seconds(client.pid), cpu_seconds(server.pid))
    record = json.loads(client.stdout.read().strip().splitlines()[-1])
    end_client = wait_cpu(client)
    end = (time.monotonic(), end_client, cpu_seconds(server.pid))
    upload_secs = marks["download"][0] - marks["upload"][0]
    phases = (("upload", marks["upload"], marks["download"], record["upload_mbps"], upload_secs),
              ("download", marks["download"], end, record["download_mbps"], SECS))
    for direction, start, stop, mbps, secs in phases:
        yield {"direction": direction, "mbps": mbps, "gb": mbps * 1e6 / 8 * secs / 1e9,
               "client_cpu_s": stop[1] - start[1], "server_cpu_s": stop[2] - start[2]}
    if "realtime" in marks:
        start, stop = marks["realtime"], marks["upload"]
        yield {"direction": "realtime_idle", "secs": stop[0] - start[0],
               "client_cpu_s": stop[1] - start[1], "server_cpu_s": stop[2] - start[2]}


def run_iperf(server, streams, direction):
    before = cpu_seconds(server.pid)
    command = ["iperf3", "-c", "127.0.0.1", "-p", str(IPERF_PORT), "-t", str(SECS), "-P", str(streams), "-J"]
    client = subprocess.Popen(command + (["-R"] if direction == "download" else []),
                              stdout=subprocess.PIPE, text=True)
    report = json.loads(client.stdout.read())
    client_cpu = wait_cpu(client)
    received = report["end"]["sum_received"]
    yield {"direction": direction, "mbps": received["bits_per_second"] / 1e6, "gb": received["bytes"] / 1e9,
           "client_cpu_s": client_cpu, "server_cpu_s": cpu_seconds(server.pid) - before}


def main(results_path):
    sandbox = tempfile.mkdtemp()
    # The clients store their results: in a folder of the run's own, never the user's history.
    os.environ.update(HOME=sandbox, XDG_DATA_HOME=os.path.join(sandbox, "data"))
    ours = subprocess.Popen([TAVROLIN, "serve"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs = subprocess.Popen(["iperf3", "-s", "-p", str(IPERF_PORT)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    rows = []
    try:
        wait_for_port(OUR_PORT)
        wait_for_port(IPERF_PORT)
        with open(results_path, "a") as results:
            for streams in STREAMS:
                for rep in range(REPEATS):
                    runs = [("tavrolin", run_ours(ours, streams))]
                    runs += [("iperf3", run_iperf(theirs, streams, d)) for d in ("upload", "download")]
                    for tool, lines in runs:
                        for line in lines:
                            line = {"suite": "cpu", "tool": tool, "streams": streams, "rep": rep + 1, **line}
                            results.write(json.dumps(line) + "\n")
                            rows.append(line)
    finally:
        for process in (ours, theirs):
            process.terminate()
            process.wait()
        shutil.rmtree(sandbox, ignore_errors=True)
    print_table(rows)


def print_table(rows):
    print(f"{'direction':<9} {'P':>3} {'ours_Mbps':>10} {'iperf_Mbps':>10} "
          f"{'ours_cli_s/GB':>14} {'iperf_cli_s/GB':>14} {'ours_srv_s/GB':>14} {'iperf_srv_s/GB':>14}")
    for direction in ("upload", "download"):
        for streams in STREAMS:
            figures = {}
            for tool in ("tavrolin", "iperf3"):
                runs = [r for r in rows if r["tool"] == tool and r["direction"] == direction and r["streams"] == streams]
                figures[tool] = [statistics.median(r["mbps"] for r in runs),
                                 statistics.median(r["client_cpu_s"] / r["gb"] for r in runs),
                                 statistics.median(r["server_cpu_s"] / r["gb"] for r in runs)]
            o, i = figures["tavrolin"], figures["iperf3"]
            print(f"{direction:<9} {streams:>3} {o[0]:>10.0f} {i[0]:>10.0f} {o[1]:>14.3f} {i[1]:>14.3f} "
                  f"{o[2]:>14.3f} {i[2]:>14.3f}")
    probe = [r for r in rows if r["direction"] == "realtime_idle"]
    if probe:
        secs = sum(r["secs"] for r in probe)
        print(f"real-time probe alone: client {1000 * sum(r['client_cpu_s'] for r in probe) / secs:.2f} ms/s, "
              f"server {1000 * sum(r['server_cpu_s'] for r in probe) / secs:.2f} ms/s over {secs:.0f} s")


if __name__ == "__main__":
    main(sys.argv[1])
