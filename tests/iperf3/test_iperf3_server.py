#!/usr/bin/env python3
"""The real iperf3 client against `tavrolin serve`, in a private network namespace (so serve has
its ports to itself) on a free iperf3 port: TCP, reverse, both directions, four streams, byte and
block counts with omitted seconds, UDP at a rate, IPv6, the server's own output, an unsupported
protocol, a client turned away while a Tavrolin test runs, and clients that stall or send junk.
The metrics count what was served and the log has one line per served test.

Usage: test_iperf3_server.py PATH_TO_TAVROLIN   (exit 77: skipped, no namespaces or no iperf3)
"""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

STALL_LIMIT_S = 10
MIB = 1024 * 1024


def enter_namespace(binary):
    if not shutil.which("iperf3"):
        print("SKIP: the iperf3 program is not installed")
        sys.exit(77)
    namespace = f"tviperf{os.getpid()}"
    if subprocess.run(["ip", "netns", "add", namespace], capture_output=True).returncode != 0:
        print("SKIP: cannot create a network namespace here (needs root and 'ip netns')")
        sys.exit(77)
    try:
        subprocess.run(["ip", "-n", namespace, "link", "set", "lo", "up"], check=True)
        env = dict(os.environ, TAVROLIN_IPERF3_INSIDE="1")
        result = subprocess.run(["ip", "netns", "exec", namespace, sys.executable, __file__, binary], env=env)
        sys.exit(result.returncode)
    finally:
        subprocess.run(["ip", "netns", "del", namespace], capture_output=True)


def free_port():
    """A port free for TCP and UDP alike."""
    while True:
        with socket.socket() as tcp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                try:
                    udp.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    continue


def iperf3(host, port, args, timeout=60):
    run = subprocess.run(["iperf3", "-c", host, "-p", str(port), "-J", *args], capture_output=True, text=True,
                         timeout=timeout)
    try:
        return json.loads(run.stdout)
    except json.JSONDecodeError:
        return {"error": f"no JSON (exit {run.returncode}): {run.stdout[-300:]} {run.stderr[-300:]}"}


def total(report, key):
    return report.get("end", {}).get(key, {}).get("bytes", 0)


# Each case: name, host, iperf3 arguments, and what its JSON report must show (a list of failures).
def tcp_both_ends(report):
    return [] if total(report, "sum_sent") > MIB and total(report, "sum_received") > MIB else ["nothing moved"]


def four_streams(report):
    streams = report.get("end", {}).get("streams", [])
    return tcp_both_ends(report) + ([] if len(streams) == 4 else [f"{len(streams)} streams"])


def both_directions(report):
    end = report.get("end", {})
    moved = [end.get(key, {}).get("bytes", 0) for key in ("sum_received", "sum_received_bidir_reverse")]
    return [] if all(b > MIB for b in moved) else [f"received {moved}"]


def exact_bytes(expected):
    def check(report):
        sent = total(report, "sum_sent")
        received = total(report, "sum_received")
        # The sender stops at the count, give or take one write; what arrives is what was sent.
        ok = expected <= sent <= expected + 8 * MIB and received == sent
        return [] if ok else [f"sent {sent}, received {received}, asked {expected}"]
    return check


def with_server_output(report):
    failures = tcp_both_ends(report)
    if "Tavrolin served a TCP test" not in report.get("server_output_text", ""):
        failures.append("no server output")
    return failures


def udp_at_rate(report):
    summary = report.get("end", {}).get("sum", {})
    failures = []
    if summary.get("bytes", 0) < MIB:
        failures.append(f"UDP moved {summary.get('bytes')} bytes")
    if summary.get("packets", 0) <= 0 or summary.get("lost_percent", 100) > 5:
        failures.append(f"UDP packets {summary.get('packets')}, lost {summary.get('lost_percent')} %")
    if not 0 <= summary.get("jitter_ms", -1) < 50:
        failures.append(f"jitter {summary.get('jitter_ms')} ms")
    return failures


def refused_with(text):
    def check(report):
        error = report.get("error", "")
        return [] if text in error else [f"error {error!r}, expected {text!r}"]
    return check


CASES = [
    ("TCP", "127.0.0.1", ["-t", "2"], tcp_both_ends),
    ("reverse", "127.0.0.1", ["-t", "2", "-R"], tcp_both_ends),
    ("both directions", "127.0.0.1", ["-t", "2", "--bidir"], both_directions),
    ("four streams", "127.0.0.1", ["-t", "2", "-P", "4"], four_streams),
    ("IPv6", "::1", ["-t", "1"], tcp_both_ends),
    ("bytes, reverse", "127.0.0.1", ["-n", "40M", "-R"], exact_bytes(40 * MIB)),
    ("blocks, omitted second", "127.0.0.1", ["-k", "300", "-l", "64K", "-O", "1"], exact_bytes(300 * 64 * 1024)),
    ("window, congestion, server output", "127.0.0.1",
     ["-t", "2", "-w", "256K", "-C", "cubic", "-l", "100K", "--get-server-output"], with_server_output),
    ("UDP at 50 Mbit/s", "127.0.0.1", ["-u", "-b", "50M", "-l", "1200", "-t", "2"], udp_at_rate),
    ("UDP reverse, 64-bit counters", "127.0.0.1", ["-u", "-b", "20M", "-t", "2", "-R", "--udp-counters-64bit"],
     udp_at_rate),
    ("SCTP", "127.0.0.1", ["--sctp", "-t", "1"], refused_with("SCTP")),
    ("128 streams each way", "127.0.0.1", ["-t", "2", "-P", "128", "--bidir", "-b", "20M"], both_directions),
]


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def closed_within(sock, limit_s):
    """Seconds until the server closed the connection, or None when it stayed open past the limit."""
    started = time.monotonic()
    sock.settimeout(limit_s)
    try:
        while sock.recv(4096):
            pass
    except (ConnectionResetError, BrokenPipeError):
        pass
    except socket.timeout:
        return None
    return time.monotonic() - started


COOKIE = b"abcdefghijklmnopqrstuvwxyz234567abcd\0"


def stall(port, step):
    """A client that stops at `step`: 'cookie' (says nothing), 'parameters' (sends its cookie only)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    if step == "parameters":
        sock.sendall(COOKIE)
        if read_exactly(sock, 1) != b"\x09":
            return "no PARAM_EXCHANGE"
    closed_after = closed_within(sock, STALL_LIMIT_S + 5)
    sock.close()
    return None if closed_after is not None else f"stalled at {step}: still open after {STALL_LIMIT_S + 5} s"


def junk(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    sock.sendall(b"GET / HTTP/1.1\r\nHost: example\r\n\r\n" + b"x" * 64)
    answer = read_exactly(sock, 9)
    closed_after = closed_within(sock, 5)
    sock.close()
    failures = []
    if answer[:1] != b"\xfe":
        failures.append(f"junk got {answer!r}, not a server error")
    if closed_after is None:
        failures.append("junk client left open")
    return failures


def busy_refusal(binary, env, port):
    """While a Tavrolin test runs against the same serve, an iperf3 client is told the server is busy."""
    tavrolin = subprocess.Popen([binary, "test", "127.0.0.1", "-t", "4", "-P", "2", "--json-stream"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    types = []
    # Ask only once the Tavrolin test measures throughput: asked earlier, the iperf3 client would
    # be the first to take the machine.
    for line in tavrolin.stdout:
        record = json.loads(line)
        types.append(record.get("type"))
        if record.get("type") == "progress" and "current_mbps" in record and record.get("phase") != "latency":
            break
    refused = False
    while tavrolin.poll() is None and not refused:
        report = iperf3("127.0.0.1", port, ["-t", "1"])
        refused = "busy" in report.get("error", "")
    rest, err = tavrolin.communicate(timeout=60)
    types += [json.loads(line).get("type") for line in rest.splitlines() if line.strip()]
    failures = []
    if not refused:
        failures.append("no iperf3 client was turned away while the Tavrolin test ran")
    if "result" not in types or "error" in types:
        failures.append(f"the Tavrolin test was disturbed: {err[-300:]} {types[-3:]}")
    return failures


def metric(text, name, labels):
    for line in text.splitlines():
        if line.startswith(name + "{") and all(f'{k}="{v}"' in line for k, v in labels.items()):
            return float(line.rsplit(" ", 1)[1])
    return None


def run_inside(binary):
    port = free_port()
    metrics_port = free_port()
    data_dir = tempfile.mkdtemp(prefix="tavrolin-iperf3-")
    log_path = os.path.join(data_dir, "serve.log")
    env = dict(os.environ, XDG_DATA_HOME=data_dir, TAVROLIN_LOG="info")
    with open(log_path, "w") as log:
        server = subprocess.Popen([binary, "serve", "--no-browser-test", "--iperf3-port", str(port), "--metrics",
                                   f"127.0.0.1:{metrics_port}"], env=env, stderr=log)
    failures = []
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", metrics_port), timeout=1).close()
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or server.poll() is not None:
                    print("FAIL: serve did not start")
                    return 1
                time.sleep(0.1)

        completed = 0
        for name, host, args, check in CASES:
            started = time.monotonic()
            report = iperf3(host, port, args)
            problems = check(report)
            if "error" in report and check.__name__ != "check":
                problems.append(report["error"])
            completed += not problems and "error" not in report
            print(f"{name}: {'ok' if not problems else problems} ({time.monotonic() - started:.1f} s)")
            failures += [f"{name}: {problem}" for problem in problems]

        for step in ("cookie", "parameters"):
            problem = stall(port, step)
            print(f"stall at {step}: {problem or 'closed'}")
            if problem:
                failures.append(problem)
        junk_problems = junk(port)
        print(f"junk: {junk_problems or 'server error, closed'}")
        failures += junk_problems
        busy_problems = busy_refusal(binary, env, port)
        print(f"busy: {busy_problems or 'turned away, Tavrolin test undisturbed'}")
        failures += busy_problems
        after = iperf3("127.0.0.1", port, ["-t", "1"])
        failures += [f"after the abuse: {p}" for p in tcp_both_ends(after)]

        with urllib.request.urlopen(f"http://127.0.0.1:{metrics_port}/metrics", timeout=10) as answer:
            text = answer.read().decode()
        served_tcp = metric(text, "tavrolin_iperf3_tests_total", {"protocol": "tcp", "outcome": "completed"})
        busy = metric(text, "tavrolin_iperf3_tests_total", {"protocol": "unknown", "outcome": "busy"})
        upload = metric(text, "tavrolin_iperf3_bytes_total", {"direction": "upload"})
        if not served_tcp or served_tcp < 8 or not busy or not upload:
            failures.append(f"metrics: completed TCP {served_tcp}, busy {busy}, upload bytes {upload}")
    finally:
        server.terminate()
        server.wait(timeout=20)

    with open(log_path) as log:
        lines = log.read().splitlines()
    served_lines = [line for line in lines if "iperf3 TCP test from 127.0.0.1" in line or "iperf3 UDP test from" in line]
    if len(served_lines) < completed:
        failures.append(f"{len(served_lines)} log lines for {completed} served tests")
    if failures:
        for failure in failures:
            print("FAIL:", failure)
        print("".join(line + "\n" for line in lines[-40:]))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    if os.environ.get("TAVROLIN_IPERF3_INSIDE"):
        sys.exit(run_inside(sys.argv[1]))
    enter_namespace(sys.argv[1])
