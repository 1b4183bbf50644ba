#!/usr/bin/env python3
"""One result line of the browser benchmark, from one run of the device page (drive-page.mjs).

    browser_record.py PAGE_OUTPUT [--idle-ping FILE] [--loaded-ping FILE] [--status FILE] [key=value ...]

PAGE_OUTPUT is what drive-page.mjs printed. --idle-ping: `ping -D` on the same link just before
the run, the reference of the idle latency (median of its answers). --loaded-ping: `ping -D`
running through the whole run; the reference of a direction is the median of the pings answered
during its phase, the first second left out as the server leaves it out. --status: a copy of the
server's /proc/PID/status after the run (its peak RSS). The server's CPU is given as per cent of
one core, over the whole run (click to stored run) and over the two transfer phases; how busy the
whole machine was (both ends and the browser together) per direction, as per cent of all cores.
"""

import json
import os
import statistics
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loaded"))
from loaded_record import labels, read_pings  # noqa: E402

STORED_FIELDS = ("download_mbps", "upload_mbps", "latency_median_ms", "latency_jitter_ms",
                 "download_loaded_p50_ms", "upload_loaded_p50_ms", "load_grade", "duration_secs", "streams")
RESULT_FIELDS = ("download_grade", "upload_grade", "data_bytes")
PROBE_SKIP_S = 1.0


def options_and_labels(argv):
    options, rest, index = {}, [], 0
    while index < len(argv):
        if argv[index].startswith("--"):
            options[argv[index][2:]] = argv[index + 1]
            index += 2
        else:
            rest.append(argv[index])
            index += 1
    return options, labels(rest)


def server_cpu_pct(marks, start, end):
    """The server's CPU between two marks, as per cent of one core."""
    first, last = marks.get(start), marks.get(end)
    if not first or not last or first.get("server_cpu_s") is None or last.get("server_cpu_s") is None:
        return None
    seconds = last["wall"] - first["wall"]
    return (last["server_cpu_s"] - first["server_cpu_s"]) / seconds * 100 if seconds > 0 else None


def machine_busy_pct(marks, start, end):
    """How busy all cores together were between two marks, as per cent of the whole machine."""
    first, last = marks.get(start), marks.get(end)
    if not first or not last:
        return None
    total = last["machine"]["total"] - first["machine"]["total"]
    return (last["machine"]["busy"] - first["machine"]["busy"]) / total * 100 if total > 0 else None


def loaded_reference(line, pings, marks):
    windows = {"download": ("download", "upload"), "upload": ("upload", "result")}
    for direction, (start, end) in windows.items():
        if start not in marks or end not in marks:
            continue
        begin, finish = marks[start]["wall"] + PROBE_SKIP_S, marks[end]["wall"]
        during = [rtt for at, rtt in pings if begin <= at < finish]
        line[f"ref_{direction}_p50_ms"] = statistics.median(during) if during else None
        line[f"ref_{direction}_pings"] = len(during)


def peak_rss_kib(path):
    for text in open(path, encoding="utf-8", errors="replace"):
        key, _, value = text.partition(":")
        if key == "VmHWM":
            return int(value.split()[0])
    return None


def main(argv):
    options, line = options_and_labels(argv[2:])
    try:
        with open(argv[1], encoding="utf-8", errors="replace") as output:
            report = json.loads(output.read().strip().splitlines()[-1])
    except (OSError, IndexError, json.JSONDecodeError):
        line["error"] = "the page printed no report"
        print(json.dumps(line))
        return 0
    run, result = report.get("run"), report.get("result") or {}
    if not run:
        line["error"] = report.get("error") or "no run was stored"
        print(json.dumps(line))
        return 0
    for field in STORED_FIELDS:
        line[field] = run.get(field)
    for field in RESULT_FIELDS:
        line[field] = result.get(field)
    line["wall_s"] = report.get("wall_s")
    line["download_loaded_samples"] = report["loaded_samples"]["download"]
    line["upload_loaded_samples"] = report["loaded_samples"]["upload"]
    marks = report.get("marks", {})
    line["server_cpu_pct_run"] = server_cpu_pct(marks, "click", "stored")
    line["server_cpu_pct_transfer"] = server_cpu_pct(marks, "download", "result")
    line["machine_busy_pct_download"] = machine_busy_pct(marks, "download", "upload")
    line["machine_busy_pct_upload"] = machine_busy_pct(marks, "upload", "result")
    if "idle-ping" in options:
        idle = [rtt for _, rtt in read_pings(options["idle-ping"])]
        line["ref_idle_ms"] = statistics.median(idle) if idle else None
        line["ref_idle_pings"] = len(idle)
    if "loaded-ping" in options:
        loaded_reference(line, read_pings(options["loaded-ping"]), marks)
    if "status" in options:
        line["server_vmhwm_kib"] = peak_rss_kib(options["status"])
    print(json.dumps(line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
