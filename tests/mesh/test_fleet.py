#!/usr/bin/env python3
"""A fleet of `tavrolin serve` copies following one plan, with Prometheus as the record.

Four copies, each in a network namespace of its own, share one bridge; the bridge's namespace
serves the plan (python3 -m http.server) and runs a real Prometheus that finds the copies through
/mesh/targets. Tests of 1 s per direction run every 60 s with a 30 s slip: each copy is in three
tests of about 8 s (the real-time probe's idle 5 s included), and a run starts in the first half of
its window, so it can wait out a busy machine twice or more; a pair that still misses a round is
measured in a later one, so the wait for every pair spans three rounds. Checked: every pair of the
mesh is measured in both directions, no machine is in two of the fleet's tests at once, a machine
kept busy by a test of its own makes its peers back off and measure it later, and a plan without
one host takes effect (SIGHUP): nobody tests that host afterwards, and Prometheus drops it.

Usage: test_fleet.py PATH_TO_TAVROLIN   (exit 77: skipped, namespaces or Prometheus missing)
"""

import json
import os
import shutil
import signal
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netns_fleet import HUB_ADDRESS, METRICS_PORT, NamespacesNotPermitted, NetnsFleet, wait_for  # noqa: E402

HOSTS = ["m0", "m1", "m2", "m3"]
PLAN_PORT = 8000
PROMETHEUS_PORT = 9090
PLAN_URL = f"http://{HUB_ADDRESS}:{PLAN_PORT}/plan.json"


def plan(fleet, hosts):
    return {
        "hosts": [{"name": h, "address": fleet.address(h), "metrics": f"{fleet.address(h)}:{METRICS_PORT}"}
                  for h in hosts],
        "mesh": hosts,
        "test": {"duration_secs": 1, "streams": 1, "interval": "60s", "slip": "30s"},
    }


def write_plan(directory, document):
    path = os.path.join(directory, "plan.json")
    with open(path + ".new", "w") as out:
        json.dump(document, out)
    os.replace(path + ".new", path)


def start_hub(fleet, workdir):
    plans = os.path.join(workdir, "plans")
    os.makedirs(plans)
    write_plan(plans, plan(fleet, HOSTS))
    fleet.start_in_hub([sys.executable, "-m", "http.server", str(PLAN_PORT), "--bind", HUB_ADDRESS,
                        "--directory", plans], "http.log")
    config = os.path.join(workdir, "prometheus.yml")
    with open(config, "w") as out:
        out.write(f"""global:
  scrape_interval: 2s
  scrape_timeout: 1s
scrape_configs:
  - job_name: tavrolin
    http_sd_configs:
      - url: http://{fleet.address("m0")}:{METRICS_PORT}/mesh/targets
        refresh_interval: 2s
""")
    # In the hub's namespace, on its bridge address only, with its storage in the test's folder.
    fleet.start_in_hub(["prometheus", f"--config.file={config}", f"--storage.tsdb.path={workdir}/tsdb",
                        f"--web.listen-address={HUB_ADDRESS}:{PROMETHEUS_PORT}"], "prometheus.log")
    return plans


def prometheus(fleet, query):
    body = fleet.fetch(f"http://{HUB_ADDRESS}:{PROMETHEUS_PORT}/api/v1/query?query={urllib.parse.quote(query)}")
    return json.loads(body)["data"]["result"] if body else []


def counter_sum(fleet, query):
    return sum(float(sample["value"][1]) for sample in prometheus(fleet, query))


def check_no_machine_in_two_tests(fleet):
    both = fleet.machines_in_two_tests()
    assert not both, f"machines in two tests at once: {both}"


def run(fleet, workdir):
    fleet.up()
    plans = start_hub(fleet, workdir)
    wait_for("the plan's web server", lambda: fleet.fetch(PLAN_URL), 15)
    for host in HOSTS:
        fleet.start_copy(host, PLAN_URL)
    wait_for("every copy following the plan", lambda: fleet.following_plan(4), 20)

    # m3 keeps itself busy with tests of its own against m2 until a run of the fleet has met a busy
    # machine: while they run both answer busy, and the fleet's runs with either back off and come
    # back. Five of the six pairs have m2 or m3, so within an interval one of them is due.
    for _ in range(6):
        manual = fleet.tavrolin_test("m3", "m2", 4)
        _, errors = manual.communicate(timeout=60)
        if manual.returncode != 0:
            assert "Another test is already running" in errors, errors
        if any(" waits: " in text for host in HOSTS for _, text in fleet.mesh_lines(host)):
            break

    wait_for("every pair measured", lambda: len(fleet.measured_pairs()) == 6, 200)
    check_no_machine_in_two_tests(fleet)

    # Prometheus found every copy through the discovery document and scraped the fleet's figures.
    up = wait_for("Prometheus scraping all four copies",
                  lambda: (r := prometheus(fleet, 'up{job="tavrolin"} == 1')) and len(r) == 4 and r, 30)
    assert sorted(s["metric"]["tavrolin_host"] for s in up) == HOSTS
    links = wait_for("every link's figures in Prometheus",
                     lambda: (r := prometheus(fleet, "tavrolin_peer_download_bytes_per_second")) and len(r) == 6 and r, 30)
    assert {frozenset((s["metric"]["source"], s["metric"]["target"])) for s in links} == fleet.measured_pairs()
    busy = counter_sum(fleet, 'tavrolin_mesh_runs_total{outcome="busy"}')
    assert busy >= 1, "no run met a busy machine"

    # The plan loses m3: once each copy has read it, nobody tests m3 and Prometheus drops it.
    write_plan(plans, plan(fleet, HOSTS[:3]))
    for process in fleet.copies.values():
        process.send_signal(signal.SIGHUP)
    wait_for("every copy on the new plan", lambda: fleet.following_plan(3), 20)
    changed = {h: max(w for w, t in fleet.mesh_lines(h) if t.startswith("Mesh plan:")) for h in HOSTS}
    measured_before = len(fleet.tests())
    wait_for("two runs on the new plan", lambda: len(fleet.tests()) >= measured_before + 2, 120)
    for start, _, link in fleet.tests():
        assert not ("m3" in link and start > changed[link[0]]), f"{link} ran after the plan dropped m3"
    wait_for("Prometheus dropping m3",
             lambda: sorted(s["metric"]["tavrolin_host"] for s in prometheus(fleet, 'up{job="tavrolin"}')) == HOSTS[:3],
             20)
    check_no_machine_in_two_tests(fleet)
    for host, process in fleet.copies.items():
        assert process.poll() is None, f"{host} stopped"
    return busy


def main():
    binary = os.path.abspath(sys.argv[1])
    if shutil.which("prometheus") is None:
        print("SKIP: prometheus is not installed")
        return 77
    workdir = tempfile.mkdtemp(prefix="tavrolin-fleet-")
    fleet = NetnsFleet(binary, workdir, HOSTS, f"tvmesh{os.getpid() % 100000}")
    try:
        busy = run(fleet, workdir)
        print(f"PASS ({busy:.0f} busy back-offs)")
        return 0
    except NamespacesNotPermitted:
        print("SKIP: cannot create a network namespace here (needs root and 'ip netns')")
        return 77
    except AssertionError as failure:
        print(f"FAIL: {failure}")
        for host in HOSTS:
            print(f"--- {host}.log (end)")
            with open(fleet.log_path(host)) as log:
                print("".join(log.readlines()[-30:]))
        return 1
    finally:
        fleet.down()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
