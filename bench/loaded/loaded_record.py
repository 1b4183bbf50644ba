#!/usr/bin/env python3
"""One result line of the loaded-latency benchmark, from a test's output and the pings beside it.

    loaded_record.py TEST_OUTPUT PING_OUTPUT EXIT_STATUS [key=value ...]

TEST_OUTPUT is what `client_bench test` printed: each phase start {"phase","wall"}, then
{"end","result"}. PING_OUTPUT is `ping -D` text. The reference of a direction is the median of
the pings answered during that phase, its first second left out as the test leaves it out.
"""

import json
import re
import statistics
import sys

PING_LINE = re.compile(r"^\[(\d+\.\d+)\].*time=([\d.]+) ms")


def labels(pairs):
    out = {}
    for pair in pairs:
        key, _, value = pair.partition("=")
        try:
            out[key] = int(value)
        except ValueError:
            try:
                out[key] = float(value)
            except ValueError:
                out[key] = value
    return out


def read_pings(path):
    """(wall-clock seconds, round trip in ms) of every answered ping in `ping -D` output."""
    pings = []
    for text in open(path, encoding="utf-8", errors="replace"):
        match = PING_LINE.match(text)
        if match:
            pings.append((float(match.group(1)), float(match.group(2))))
    return pings


def main(argv):
    test_path, ping_path, status = argv[1], argv[2], int(argv[3])
    line = labels(argv[4:])
    starts, result, end = {}, None, None
    for text in open(test_path, encoding="utf-8", errors="replace"):
        try:
            record = json.loads(text)
        except json.JSONDecodeError:
            continue
        if "phase" in record:
            starts[record["phase"]] = record["wall"]
        elif "result" in record:
            result, end = record["result"], record["end"]
    if status != 0 or result is None or "upload" not in starts or "download" not in starts:
        line["error"] = f"the test did not complete (exit {status})"
        print(json.dumps(line))
        return 0
    pings = read_pings(ping_path)
    # A run with both directions at once has a third window after the download.
    download_end = starts.get("both", end)
    windows = {"upload": (starts["upload"] + 1, starts["download"]), "download": (starts["download"] + 1, download_end)}
    if "both" in starts:
        windows["both"] = (starts["both"] + 1, end)
    for direction, (begin, finish) in windows.items():
        during = [rtt for at, rtt in pings if begin <= at < finish]
        line[f"ref_{direction}_p50_ms"] = statistics.median(during) if during else None
        line[f"ref_{direction}_pings"] = len(during)
        line[f"{direction}_p50_ms"] = result.get(f"{direction}_loaded_p50_ms")
        line[f"{direction}_samples"] = result.get(f"{direction}_loaded_samples")
        line[f"{direction}_loss_pct"] = result.get(f"{direction}_loaded_loss_pct")
        line[f"{direction}_grade"] = result.get(f"{direction}_grade")
        if direction == "both":
            line["both_upload_mbps"] = result.get("both_upload_mbps")
            line["both_download_mbps"] = result.get("both_download_mbps")
        else:
            line[f"{direction}_mbps"] = result.get(f"{direction}_mbps")
    line["idle_median_ms"] = result.get("latency_median_ms")
    line["load_grade"] = result.get("load_grade")
    print(json.dumps(line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
