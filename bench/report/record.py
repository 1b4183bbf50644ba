#!/usr/bin/env python3
"""Turns one raw tool output into one result line (JSON) appended to a results file.

    record.py KIND RAW_FILE RESULTS_FILE [key=value ...]

KIND says how RAW_FILE is read:
  tavrolin   the record printed by `tavrolin test --json` (last JSON object in the file)
  iperf3     `iperf3 -J` output; the receiver's rate is the goodput
  sockperf   `sockperf ping-pong --full-rtt` text output; with RAW_FILE.csv (its --full-log)
             also the figures of 20-ping blocks, comparable with a 20-ping test
  rss        /proc/PID/status of a process (VmHWM, VmRSS)
The key=value pairs label the line (suite, case, tool, rep, ...); numbers stay numbers. A raw
output that cannot be read gives a line with an "error" field, so a failed run is reported as
failed rather than silently missing.
"""

import json
import re
import sys

TESTRESULT_FIELDS = {
    "upload_mbps": "upload_mbps",
    "download_mbps": "download_mbps",
    "latency_min_ms": "rtt_min_ms",
    "latency_avg_ms": "rtt_avg_ms",
    "latency_max_ms": "rtt_max_ms",
    "latency_jitter_ms": "rtt_jitter_ms",
    "latency_loss_pct": "rtt_loss_pct",
}


def last_json_object(text):
    for line in reversed(text.splitlines()):
        line = line.strip()
        if line.startswith("{"):
            try:
                return json.loads(line)
            except json.JSONDecodeError:
                continue
    try:
        return json.loads(text)
    except json.JSONDecodeError:
        return None


def read_tavrolin(text):
    record = last_json_object(text)
    if not isinstance(record, dict) or "upload_mbps" not in record:
        return {"error": first_line(text) or "no result record"}
    return {ours: record.get(theirs) for theirs, ours in TESTRESULT_FIELDS.items()}


def read_iperf3(text):
    try:
        report = json.loads(text)
    except json.JSONDecodeError:
        return {"error": first_line(text) or "no iperf3 report"}
    if "error" in report:
        return {"error": report["error"]}
    end = report.get("end", {})
    received = end.get("sum_received", {})
    sent = end.get("sum_sent", {})
    if "bits_per_second" not in received:
        return {"error": "iperf3 report without a receiver sum"}
    return {
        "mbps": received["bits_per_second"] / 1e6,
        "sender_mbps": sent.get("bits_per_second", 0) / 1e6,
        "retransmits": sent.get("retransmits"),
    }


ANSI = re.compile(r"\x1b\[[0-9;]*m")
SOCKPERF_FIGURES = {
    "rtt_min_ms": re.compile(r"<MIN> observation\s*=\s*([0-9.]+)"),
    "rtt_median_ms": re.compile(r"percentile 50\.000\s*=\s*([0-9.]+)"),
    "rtt_max_ms": re.compile(r"<MAX> observation\s*=\s*([0-9.]+)"),
    "rtt_avg_ms": re.compile(r"avg-(?:rtt|lat)=([0-9.]+)"),
}


def read_sockperf(text):
    text = ANSI.sub("", text)
    figures = {}
    for name, pattern in SOCKPERF_FIGURES.items():
        match = pattern.search(text)
        if match:
            figures[name] = float(match.group(1)) / 1000.0  # sockperf prints microseconds
    if "rtt_min_ms" not in figures:
        return {"error": first_line(text) or "no sockperf summary"}
    observations = re.search(r"Total (\d+) observations", text)
    if observations:
        figures["observations"] = int(observations.group(1))
    return figures


PING_BLOCK = 20


def sockperf_blocks(csv_text):
    """Minimum and mean of each block of 20 consecutive round trips (ms), as a 20-ping test sees
    them: the minimum of 20 is higher than the minimum of thousands."""
    round_trips = []
    for line in csv_text.splitlines():
        fields = [field.strip() for field in line.split(",")]
        if len(fields) == 4 and fields[0].isdigit():
            try:
                round_trips.append(float(fields[3]) / 1000.0)
            except ValueError:
                continue
    blocks = [round_trips[i:i + PING_BLOCK] for i in range(0, len(round_trips) - PING_BLOCK + 1, PING_BLOCK)]
    if not blocks:
        return {}
    mins = sorted(min(block) for block in blocks)
    means = sorted(sum(block) / len(block) for block in blocks)
    return {"rtt_min20_ms": mins[len(mins) // 2], "rtt_avg20_ms": means[len(means) // 2], "blocks": len(blocks)}


def read_rss(text):
    figures = {}
    for line in text.splitlines():
        key, _, value = line.partition(":")
        if key in ("VmHWM", "VmRSS"):
            figures[key.lower() + "_kib"] = int(value.split()[0])
    if not figures:
        return {"error": first_line(text) or "no memory figures"}
    return figures


READERS = {"tavrolin": read_tavrolin, "iperf3": read_iperf3, "sockperf": read_sockperf, "rss": read_rss}


def first_line(text):
    for line in text.splitlines():
        if line.strip():
            return line.strip()[:300]
    return ""


def label_value(text):
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def main(argv):
    if len(argv) < 4 or argv[1] not in READERS:
        sys.stderr.write(__doc__)
        return 2
    kind, raw_path, results_path = argv[1:4]
    labels = {}
    for pair in argv[4:]:
        key, sep, value = pair.partition("=")
        if not sep:
            sys.stderr.write(f"record.py: label '{pair}' is not key=value\n")
            return 2
        labels[key] = label_value(value)
    try:
        with open(raw_path, encoding="utf-8", errors="replace") as raw:
            text = raw.read()
    except OSError as error:
        text = ""
        figures = {"error": f"cannot read {raw_path}: {error.strerror}"}
    else:
        figures = READERS[kind](text)
        if kind == "sockperf" and "error" not in figures:
            try:
                with open(raw_path + ".csv", encoding="utf-8", errors="replace") as full_log:
                    figures.update(sockperf_blocks(full_log.read()))
            except OSError:
                pass
    line = dict(labels)
    line.update(figures)
    with open(results_path, "a", encoding="utf-8") as results:
        results.write(json.dumps(line) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
