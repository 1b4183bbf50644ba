#!/usr/bin/env python3
"""The test server under abuse while a real 4-stream test runs against it.

Runs `tavrolin serve` in a private network namespace (so it has port 15201 to itself) and, while
`tavrolin test` measures against it, attacks it from other connections: 1000 idle connections,
10 MB without a line feed, random bytes, open-and-close in a loop, a silent LATENCY exchange and a
DOWNLOAD of the largest duration whose client vanishes, and on the browser test's HTTP side idle
and slow-header connections and oversized bodies. From a second address (127.0.0.3) a neighbour
tries to hold every connection slot: 256 keep-alive HTTP connections and 256 LATENCY sessions that
each ask again every 8 s, reconnecting whenever they are closed. From two more (127.0.0.4 and
127.0.0.5) clients pipeline requests ending in a plain request for the control connection and stop
reading, so the server's answers stall in their send buffers while the real test takes this
computer's test lock.
Meanwhile datagrams that are not the test's reach UDP 15201, where the real-time probe listens:
random bytes, probe datagrams with made-up tokens, and the same from another address.
Then on the iperf3 port, iperf3 clients stall at each step of a test (before the cookie, the
parameters, the streams, the data and the results) and one announces an oversized JSON message;
while a real `iperf3` client's TCP test runs, a flood of data connections whose cookies name no
test arrives.
The server must stay up with bounded memory, the real tests must finish with a result, and every
abuser must be closed within the server's limits (60 s of silence at most on the line protocol,
10 s for an HTTP request or at any step of an iperf3 test).

Usage: test_server_abuse.py PATH_TO_TAVROLIN   (exit 77: skipped, namespaces not permitted)
"""

import fcntl
import json
import os
import random
import resource
import selectors
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

PORT = 15201
IDLE_LIMIT_S = 60
IDLE_CONNECTIONS = 1000
HTTP_IDLE_LIMIT_S = 10
HTTP_ABUSERS = 50
HTTP_HOST = f"Host: 127.0.0.1:{PORT}\r\n".encode()
# A sanitizer build keeps shadow memory and a quarantine of freed blocks, so it passes its own bound.
RSS_LIMIT_KIB = int(os.environ.get("TAVROLIN_ABUSE_RSS_LIMIT_KIB", 128 * 1024))


def enter_namespace(binary):
    namespace = f"tvabuse{os.getpid()}"
    if subprocess.run(["ip", "netns", "add", namespace], capture_output=True).returncode != 0:
        print("SKIP: cannot create a network namespace here (needs root and 'ip netns')")
        sys.exit(77)
    try:
        subprocess.run(["ip", "-n", namespace, "link", "set", "lo", "up"], check=True)
        env = dict(os.environ, TAVROLIN_ABUSE_INSIDE="1")
        result = subprocess.run(["ip", "netns", "exec", namespace, sys.executable, __file__, binary], env=env)
        sys.exit(result.returncode)
    finally:
        subprocess.run(["ip", "netns", "del", namespace], capture_output=True)


SERVER = "127.0.0.1"
SLOT_HOLDER = "127.0.0.3"   # another client than the real test's 127.0.0.1
STALLERS = ("127.0.0.4", "127.0.0.5")
STALLED_CONNECTIONS = 10
SLOT_HOLDERS_EACH = 256
SLOT_HOLDER_PERIOD_S = 8
NOT_FOUND_REQUEST = f"GET /x HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n".encode()
PLAIN_CONTROL_REQUEST = f"GET /api/control HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n".encode()


def connect(source=None, receive_buffer=None):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(5)
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    if source:
        sock.bind((source, 0))
    sock.connect((SERVER, PORT))
    return sock


def unread_bytes(sock):
    """Bytes waiting in the socket's receive queue."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


def settled(measure, limit_s=10):
    """Waits until `measure()` is positive and the same twice in a row; returns it (0: never settled)."""
    deadline = time.monotonic() + limit_s
    last = -1
    while time.monotonic() < deadline:
        now = measure()
        if now > 0 and now == last:
            return now
        last = now
        time.sleep(0.2)
    return 0


class SlotHolder:
    """One neighbour address holding as many slots as it can: keep-alive HTTP connections that ask
    for a page every 8 s and LATENCY sessions that ping every 8 s, each reopened when closed."""

    KINDS = {"http": (NOT_FOUND_REQUEST, NOT_FOUND_REQUEST), "latency": (b"LATENCY 4000000000\n", b"PING\n")}

    def __init__(self):
        self.socks = {kind: [None] * SLOT_HOLDERS_EACH for kind in self.KINDS}
        self.reopened = 0
        self.refused = 0
        self.stop = threading.Event()
        self.first_round = threading.Event()

    def open(self, kind):
        opening, _ = self.KINDS[kind]
        try:
            sock = connect(SLOT_HOLDER)
            sock.sendall(opening)
            sock.setblocking(False)
            return sock
        except OSError:
            self.refused += 1
            return None

    def round(self):
        for kind, socks in self.socks.items():
            _, again = self.KINDS[kind]
            for i, sock in enumerate(socks):
                if sock is not None:
                    try:
                        while sock.recv(65536):
                            pass
                        sock.close()   # the server closed it
                        sock = None
                    except BlockingIOError:
                        try:
                            sock.sendall(again)
                        except OSError:
                            sock.close()
                            sock = None
                    except OSError:
                        sock.close()
                        sock = None
                if sock is None:
                    socks[i] = self.open(kind)
                    self.reopened += socks[i] is not None

    def run(self):
        while not self.stop.is_set():
            self.round()
            self.first_round.set()
            self.stop.wait(SLOT_HOLDER_PERIOD_S)
        for socks in self.socks.values():
            for sock in socks:
                if sock is not None:
                    sock.close()


def stall_plain_control():
    """Connections that pipeline 800 to 8000 requests ending in a plain request for the control
    connection and never read: their answers sit in the buffers (the longer ones stall before the
    control request is reached). Returned open, so they stay so while the real test starts."""
    stalled = []
    for index in range(STALLED_CONNECTIONS):
        sock = connect(STALLERS[index % len(STALLERS)], receive_buffer=4096)
        sock.sendall(NOT_FOUND_REQUEST * ((index + 1) * 8000 // STALLED_CONNECTIONS) + PLAIN_CONTROL_REQUEST)
        stalled.append(sock)
    settled(lambda: sum(unread_bytes(sock) for sock in stalled))
    return stalled


def hello_answers():
    try:
        with connect() as sock:
            sock.sendall(b"HELLO 2\n")
            return sock.recv(64) == b"HELLO 2 multistream\n"
    except OSError:
        return False


def closed_by_peer(sock, wait_s):
    """True when the peer closes (or resets) the connection within wait_s seconds."""
    sock.settimeout(wait_s)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Abuse:
    def __init__(self):
        self.failures = []
        self.held = []
        self.notes = {}

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)

    def idle_flood(self):
        opened = 0
        for _ in range(IDLE_CONNECTIONS):
            try:
                self.held.append(connect())
                opened += 1
            except OSError:
                pass
        self.notes["idle connections opened"] = opened

    def long_line(self):
        chunk = b"A" * 65536
        sent = 0
        try:
            with connect() as sock:
                for _ in range(160):  # 10 MB
                    sock.sendall(chunk)
                    sent += len(chunk)
        except OSError:
            pass
        self.notes["bytes of the 10 MB line accepted before the close"] = sent
        self.check(sent < 10 * 1024 * 1024, "a 10 MB line without a line feed was swallowed whole")

    def random_bytes(self):
        rng = random.Random(1515)
        still_open = 0
        for _ in range(50):
            with connect() as sock:
                try:
                    sock.sendall(bytes(rng.getrandbits(8) for _ in range(4096)))
                    sock.shutdown(socket.SHUT_WR)
                except OSError:
                    continue
                if not closed_by_peer(sock, 5):
                    still_open += 1
        self.check(still_open == 0, f"{still_open} random-byte connections were left open")

    def open_close_loop(self):
        for _ in range(2000):
            try:
                connect().close()
            except OSError as error:
                self.failures.append(f"open-and-close loop could not connect: {error}")
                return

    # The two exchanges below start before the flood: a connection whose command line the server
    # has not read yet is the one a flood may evict to make room (that is the admission rule), and
    # on a busy machine the flood could otherwise win that race.
    def start_exchanges(self):
        self.latency_sock = connect()
        self.latency_sock.sendall(b"LATENCY 20\n")
        ready = self.latency_sock.recv(6)
        self.check(ready == b"READY\n", f"LATENCY got {ready!r}")
        self.download_sock = connect()
        self.download_sock.sendall(b"DOWNLOAD 18446744073709551615\n")
        self.download_received = len(self.download_sock.recv(1 << 17))
        self.check(self.download_received > 0, "the endless DOWNLOAD sent nothing")

    def silent_latency(self):
        started = time.monotonic()
        closed = closed_by_peer(self.latency_sock, IDLE_LIMIT_S + 10)
        self.notes["silent LATENCY closed after s"] = round(time.monotonic() - started, 1)
        self.check(closed, "a silent LATENCY exchange outlived the idle limit")
        self.latency_sock.close()

    def http_idle(self):
        """Request lines with no header after them: closed after the HTTP idle limit."""
        socks = []
        for _ in range(HTTP_ABUSERS):
            try:
                sock = connect()
                sock.sendall(b"GET / HTTP/1.1\r\n")
                socks.append(sock)
            except OSError:
                pass
        started = time.monotonic()
        left_open = sum(not closed_by_peer(sock, max(0.01, started + HTTP_IDLE_LIMIT_S + 10 - time.monotonic()))
                        for sock in socks)
        self.notes["idle HTTP connections closed after s"] = round(time.monotonic() - started, 1)
        self.check(left_open == 0, f"{left_open} idle HTTP connections outlived the HTTP idle limit")
        for sock in socks:
            sock.close()

    def http_slow_headers(self):
        """A header dripped one byte a second never completes: cut off with the idle limit."""
        socks = []
        for _ in range(HTTP_ABUSERS):
            try:
                sock = connect()
                sock.sendall(b"GET / HTTP/1.1\r\n" + HTTP_HOST)
                socks.append(sock)
            except OSError:
                pass
        started = time.monotonic()
        open_socks = list(socks)
        while open_socks and time.monotonic() - started < HTTP_IDLE_LIMIT_S + 10:
            still = []
            for sock in open_socks:
                try:
                    sock.sendall(b"X")
                    if not closed_by_peer(sock, 0.001):
                        still.append(sock)
                except OSError:
                    pass
            open_socks = still
            time.sleep(1)
        self.notes["slow-header HTTP connections closed after s"] = round(time.monotonic() - started, 1)
        self.check(not open_socks, f"{len(open_socks)} slow-header HTTP connections were kept alive by a drip")
        for sock in socks:
            sock.close()

    def http_oversized_bodies(self):
        """Bodies over 1 GiB are refused before a byte of them is read; the connection then closes."""
        refused = 0
        for _ in range(HTTP_ABUSERS):
            try:
                with connect() as sock:
                    sock.sendall(b"POST /api/upload?run=x&stream=0 HTTP/1.1\r\n" + HTTP_HOST +
                                 b"Content-Length: 2147483648\r\n\r\n" + b"x" * 65536)
                    sock.settimeout(HTTP_IDLE_LIMIT_S + 5)
                    answer = sock.recv(64)
                    refused += answer.startswith(b"HTTP/1.1 413")
            except OSError:
                pass
        self.notes["oversized bodies refused with 413"] = refused
        self.check(refused > 0, "no oversized body was refused with 413")

    def stray_datagrams(self):
        rng = random.Random(15201)
        senders = []
        for source in (SERVER, SLOT_HOLDER):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((source, 0))
            senders.append(sock)
        sent = 0
        for round_number in range(4000):
            for sock in senders:
                junk = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 600)))
                header = b"TVRT" + bytes([1, rng.randrange(0, 4)]) + struct.pack(
                    ">QIq", rng.getrandbits(64), round_number, time.monotonic_ns() // 1000)
                for datagram in (junk, header + bytes(146)):
                    sock.sendto(datagram, (SERVER, PORT))
                    sent += 1
            if round_number % 20 == 0:
                time.sleep(0.01)
        for sock in senders:
            sock.close()
        self.notes["stray datagrams sent to UDP 15201"] = sent

    def vanishing_download(self):
        sock = self.download_sock
        received = self.download_received
        while received < 4 * 1024 * 1024:
            data = sock.recv(1 << 17)
            if not data:
                break
            received += len(data)
        self.check(received >= 4 * 1024 * 1024, "the endless DOWNLOAD stopped early")
        # Vanish abruptly: a reset instead of an orderly close.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()


IPERF3_PORT = 5201
IPERF3_STALL_LIMIT_S = 10
IPERF3_FLOOD_CONNECTIONS = 300
IPERF3_STEPS = ("cookie", "parameters", "streams", "running", "results")


def iperf3_cookie(rng):
    return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz234567") for _ in range(36)) + b"\0"


def expect_state(sock, state):
    sock.settimeout(IPERF3_STALL_LIMIT_S + 5)
    got = sock.recv(1)
    if got != bytes([state]):
        raise ConnectionError(f"expected state {state}, got {got!r}")


def iperf3_client_stalling_at(step, rng):
    """An iperf3 client that goes as far as `step` and then does nothing: its sockets, control first."""
    control = socket.create_connection((SERVER, IPERF3_PORT), timeout=5)
    socks = [control]
    if step == "cookie":
        return socks
    cookie = iperf3_cookie(rng)
    control.sendall(cookie)
    expect_state(control, 9)     # PARAM_EXCHANGE
    if step == "parameters":
        return socks
    parameters = json.dumps({"tcp": True, "omit": 0, "time": 2, "parallel": 1, "len": 131072,
                             "client_version": "3.12"}).encode()
    control.sendall(struct.pack(">I", len(parameters)) + parameters)
    expect_state(control, 10)    # CREATE_STREAMS
    if step == "streams":
        return socks
    data = socket.create_connection((SERVER, IPERF3_PORT), timeout=5)
    socks.append(data)
    data.sendall(cookie)
    expect_state(control, 1)     # TEST_START
    expect_state(control, 2)     # TEST_RUNNING
    if step == "running":
        return socks
    data.sendall(b"x" * 65536)
    control.sendall(bytes([4]))  # TEST_END
    expect_state(control, 13)    # EXCHANGE_RESULTS
    return socks


def iperf3_abuse(abuse, binary, env):
    rng = random.Random(5201)
    for step in IPERF3_STEPS:
        try:
            socks = iperf3_client_stalling_at(step, rng)
        except (OSError, ConnectionError) as error:
            abuse.failures.append(f"iperf3 client stalling at {step}: {error}")
            continue
        started = time.monotonic()
        closed = closed_by_peer(socks[0], IPERF3_STALL_LIMIT_S + 5)
        abuse.notes[f"iperf3 client stalling at {step} closed after s"] = round(time.monotonic() - started, 1)
        abuse.check(closed, f"an iperf3 client stalling at {step} outlived the stall limit")
        for sock in socks:
            sock.close()

    with socket.create_connection((SERVER, IPERF3_PORT), timeout=5) as sock:
        sock.sendall(iperf3_cookie(rng))
        expect_state(sock, 9)
        sock.sendall(struct.pack(">I", 0x7FFFFFFF) + b"{" * 65536)
        answer = sock.recv(9)
        abuse.check(answer[:1] == b"\xfe", f"oversized JSON got {answer!r}, not a server error")
        abuse.check(closed_by_peer(sock, 5), "the oversized JSON's client was left open")

    real = subprocess.Popen(["iperf3", "-c", SERVER, "-p", str(IPERF3_PORT), "-t", "5", "-J"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)  # the real client's control connection comes first; the flood then finds it testing
    refused = still_open = 0
    while real.poll() is None and refused + still_open < IPERF3_FLOOD_CONNECTIONS:
        try:
            with socket.create_connection((SERVER, IPERF3_PORT), timeout=5) as sock:
                sock.sendall(iperf3_cookie(rng))
                sock.settimeout(IPERF3_STALL_LIMIT_S + 5)
                answer = sock.recv(1)
                refused += answer in (b"\xff", b"")
                still_open += not closed_by_peer(sock, IPERF3_STALL_LIMIT_S + 5)
        except OSError:
            refused += 1
    out, err = real.communicate(timeout=60)
    abuse.notes["iperf3 flood connections turned away"] = refused
    abuse.check(still_open == 0, f"{still_open} iperf3 flood connections were left open")
    try:
        report = json.loads(out)
        received = report["end"]["sum_received"]["bytes"]
        abuse.check(received > 0 and "error" not in report, f"the real iperf3 test failed: {report.get('error')}")
    except (json.JSONDecodeError, KeyError):
        abuse.failures.append(f"the real iperf3 test gave no report: {err.strip()[-300:]}")


def established_server_connections():
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{PORT} )"],
                         capture_output=True, text=True).stdout
    return len([line for line in out.splitlines() if line.strip()])


def run_inside(binary):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    data_dir = tempfile.mkdtemp(prefix="tavrolin-abuse-")
    env = dict(os.environ, XDG_DATA_HOME=data_dir, TAVROLIN_LOG="error")
    server = subprocess.Popen([binary, "serve"], env=env, stderr=subprocess.DEVNULL)
    abuse = Abuse()
    peak_rss = 0
    try:
        deadline = time.monotonic() + 10
        while not hello_answers():
            if time.monotonic() > deadline or server.poll() is not None:
                print("FAIL: the server did not start")
                return 1
            time.sleep(0.1)
        idle_rss = rss_kib(server.pid)

        holder = SlotHolder()
        holding = threading.Thread(target=holder.run)
        holding.start()
        holder.first_round.wait(60)
        stalled = stall_plain_control()

        real_test = subprocess.Popen([binary, "test", f"127.0.0.1:{PORT}", "-t", "5", "-P", "4", "--json"],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        abuse.start_exchanges()
        attackers = [threading.Thread(target=work) for work in (
            abuse.idle_flood, abuse.long_line, abuse.random_bytes, abuse.open_close_loop,
            abuse.silent_latency, abuse.vanishing_download, abuse.http_idle, abuse.http_slow_headers,
            abuse.http_oversized_bodies, abuse.stray_datagrams)]
        for attacker in attackers:
            attacker.start()

        while real_test.poll() is None or any(a.is_alive() for a in attackers):
            if server.poll() is not None:
                print("FAIL: the server died under abuse")
                return 1
            peak_rss = max(peak_rss, rss_kib(server.pid))
            time.sleep(0.2)
        out, err = real_test.communicate()
        holder.stop.set()
        holding.join()
        for sock in stalled:
            sock.close()
        abuse.notes["slot holder connections reopened"] = holder.reopened
        abuse.notes["slot holder connections refused"] = holder.refused
        abuse.check(real_test.returncode == 0, f"the real test failed: {err.strip()[-300:]}")
        if real_test.returncode == 0:
            result = json.loads(out)
            abuse.check(result["upload_mbps"] > 0 and result["download_mbps"] > 0,
                        f"the real test measured nothing: {out}")
            abuse.check(result["parallel_streams"] == 4, f"the real test used {result['parallel_streams']} streams")
            # The stray datagrams neither counted as the probe's nor cost it any of its own.
            periods = json.loads(result["realtime_periods"] or "{}")
            abuse.check(set(periods) == {"idle", "upload", "download"}, f"the real-time probe did not run: {periods}")
            for name, period in periods.items():
                for direction in ("upload", "download"):
                    figures = period[direction]
                    abuse.check(figures["duplicates"] == 0 and figures["received"] <= figures["sent"],
                                f"stray datagrams counted in the probe's {name} {direction}: {figures}")
            abuse.notes["real-time probe loss up/down %"] = (result["realtime_upload_loss_pct"],
                                                              result["realtime_download_loss_pct"])

        # Every idle connection is closed by the server within its idle limit.
        abuse.notes["idle connections the server had already closed"] = sum(
            closed_by_peer(sock, 0.001) for sock in abuse.held)
        deadline = time.monotonic() + IDLE_LIMIT_S + 10
        left_open = [sock for sock in abuse.held if not closed_by_peer(sock, max(0.01, deadline - time.monotonic()))]
        abuse.check(not left_open, f"{len(left_open)} idle connections outlived the idle limit")
        for sock in abuse.held:
            sock.close()
        time.sleep(0.5)
        remaining = established_server_connections()
        abuse.check(remaining == 0, f"{remaining} connections to the server are still established")
        abuse.check(server.poll() is None and hello_answers(), "the server no longer answers")
        if shutil.which("iperf3"):
            iperf3_abuse(abuse, binary, env)
            peak_rss = max(peak_rss, rss_kib(server.pid))
            abuse.check(server.poll() is None and hello_answers(), "the server no longer answers after iperf3 abuse")
        abuse.check(peak_rss < RSS_LIMIT_KIB, f"peak RSS {peak_rss} KiB is over {RSS_LIMIT_KIB} KiB")
    finally:
        server.terminate()
        server.wait(10)

    abuse.notes["server RSS idle KiB"] = idle_rss
    abuse.notes["server RSS peak KiB"] = peak_rss
    for key, value in abuse.notes.items():
        print(f"{key}: {value}")
    for failure in abuse.failures:
        print(f"FAIL: {failure}")
    return 1 if abuse.failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    if os.environ.get("TAVROLIN_ABUSE_INSIDE") == "1":
        sys.exit(run_inside(sys.argv[1]))
    enter_namespace(sys.argv[1])
