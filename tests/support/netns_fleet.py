"""Copies of `tavrolin serve` in network namespaces of their own on one bridge, for the fleet's test
and benchmark. A hub namespace holds the bridge and has an address on it for helpers (a plan's web
server, Prometheus). Nothing runs in the machine's own network namespace, and no copy reaches a
system bus: what a copy announces stays in its namespace.
"""

import datetime
import os
import re
import subprocess
import sys
import time

SUBNET = "10.79.0"
HUB_ADDRESS = f"{SUBNET}.254"
METRICS_PORT = 9715

LOG_LINE = re.compile(r"^(\S+Z) \S+\s+mesh: (.*)$")
STARTED = re.compile(r"^Mesh run (\S+) -> (\S+) started$")
ENDED = re.compile(r"^Mesh run (\S+) -> (\S+)(: upload| failed:| did not start:)")
MEASURED = re.compile(r"^Mesh run (\S+) -> (\S+): upload")


class NamespacesNotPermitted(Exception):
    pass


def wait_for(what, condition, seconds, poll=0.5):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(poll)
    raise AssertionError(f"timed out waiting for {what}")


def _run(*command):
    subprocess.run(command, check=True, capture_output=True)


class NetnsFleet:
    def __init__(self, binary, workdir, hosts, tag, rate=None):
        """`hosts` are the plan names; `rate` (e.g. "100mbit") shapes each copy's link."""
        self.binary = binary
        self.workdir = workdir
        self.hosts = list(hosts)
        self.tag = tag
        self.rate = rate
        self.copies = {}
        self.helpers = []

    def address(self, host):
        return f"{SUBNET}.{self.hosts.index(host) + 1}"

    def namespace(self, name):
        return f"{self.tag}-{name}"

    def up(self):
        hub = self.namespace("hub")
        if subprocess.run(["ip", "netns", "add", hub], capture_output=True).returncode != 0:
            raise NamespacesNotPermitted()
        _run("ip", "-n", hub, "link", "set", "lo", "up")
        _run("ip", "-n", hub, "link", "add", "br0", "type", "bridge")
        _run("ip", "-n", hub, "addr", "add", f"{HUB_ADDRESS}/24", "dev", "br0")
        _run("ip", "-n", hub, "link", "set", "br0", "up")
        for index, host in enumerate(self.hosts):
            ns = self.namespace(host)
            _run("ip", "netns", "add", ns)
            _run("ip", "-n", ns, "link", "set", "lo", "up")
            _run("ip", "-n", ns, "link", "add", "eth0", "type", "veth", "peer", "name", f"p{index}", "netns", hub)
            _run("ip", "-n", ns, "addr", "add", f"{self.address(host)}/24", "dev", "eth0")
            _run("ip", "-n", ns, "link", "set", "eth0", "up")
            if self.rate:
                _run("ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", self.rate,
                     "burst", "64kb", "latency", "20ms")
            _run("ip", "-n", hub, "link", "set", f"p{index}", "master", "br0")
            _run("ip", "-n", hub, "link", "set", f"p{index}", "up")

    def down(self):
        for process in list(self.copies.values()) + self.helpers:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for name in self.hosts + ["hub"]:
            subprocess.run(["ip", "netns", "del", self.namespace(name)], capture_output=True)

    def environment(self, host):
        data = os.path.join(self.workdir, host)
        os.makedirs(data, exist_ok=True)
        return dict(os.environ, XDG_DATA_HOME=data, HOME=data, TAVROLIN_LOG="info,mesh=debug",
                    DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.workdir}/no-bus")

    def log_path(self, host):
        return os.path.join(self.workdir, f"{host}.log")

    def start_copy(self, host, mesh, metrics=True):
        command = [self.binary, "serve", "--no-browser-test", "--mesh", mesh]
        if metrics:
            command += ["--metrics", f"{self.address(host)}:{METRICS_PORT}"]
        self.copies[host] = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace(host), *command], env=self.environment(host),
            stdout=subprocess.DEVNULL, stderr=open(self.log_path(host), "w"))

    def start_in_hub(self, command, log_name):
        self.helpers.append(subprocess.Popen(
            ["ip", "netns", "exec", self.namespace("hub"), *command],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.workdir, log_name), "w")))

    def fetch(self, url, namespace="hub"):
        result = subprocess.run(
            ["ip", "netns", "exec", self.namespace(namespace), sys.executable, "-c",
             "import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())",
             url], capture_output=True, text=True, timeout=30)
        return result.stdout if result.returncode == 0 else None

    def tavrolin_test(self, host, peer, seconds):
        return subprocess.Popen(
            ["ip", "netns", "exec", self.namespace(host), self.binary, "test", self.address(peer), "-t", str(seconds)],
            env=self.environment(host), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def mesh_lines(self, host):
        lines = []
        with open(self.log_path(host)) as log:
            for line in log:
                match = LOG_LINE.match(line.rstrip("\n"))
                if match:
                    when = datetime.datetime.strptime(match.group(1), "%Y-%m-%dT%H:%M:%S.%fZ")
                    lines.append((when, match.group(2)))
        return lines

    def following_plan(self, hosts_in_plan):
        """Whether every copy has read a plan of that many hosts."""
        prefix = f"Mesh plan: {hosts_in_plan} host(s)"
        return all(any(text.startswith(prefix) for _, text in self.mesh_lines(h)) for h in self.hosts)

    def measured_pairs(self):
        pairs = set()
        for host in self.hosts:
            for _, text in self.mesh_lines(host):
                if match := MEASURED.match(text):
                    pairs.add(frozenset(match.groups()))
        return pairs

    def tests(self):
        """Every fleet test that ran, as (start, end, (owner, peer)), from the owners' logs."""
        tests = []
        for host in self.hosts:
            open_runs = {}
            for when, text in self.mesh_lines(host):
                if match := STARTED.match(text):
                    open_runs[match.groups()] = when
                elif (match := ENDED.match(text)) and match.groups()[:2] in open_runs:
                    began = open_runs.pop(match.groups()[:2])
                    if match.group(3) != " did not start:":
                        tests.append((began, when, match.groups()[:2]))
        return sorted(tests)

    def machines_in_two_tests(self):
        """Each case of a machine in two tests at once, as (machine, first link, second link)."""
        found = []
        for machine in self.hosts:
            mine = [test for test in self.tests() if machine in test[2]]
            for (_, end, first), (start, _, second) in zip(mine, mine[1:]):
                if start < end:
                    found.append((machine, first, second))
        return found

    def memory_kib(self, host):
        """The copy's resident memory, whole and private (the serve process under `ip netns exec`,
        which execs it): VmRSS and RssAnon from /proc."""
        figures = {}
        with open(f"/proc/{self.copies[host].pid}/status") as status:
            for line in status:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "RssAnon"):
                    figures[key] = int(value.split()[0])
        return figures
