#!/usr/bin/env python3
"""Writes bench/RESULTS.md from the result lines of one `make bench` run.

    write_report.py RESULTS_DIR OUTPUT_MARKDOWN

RESULTS_DIR holds the suites' *.jsonl files (one JSON object per run), meta.jsonl (what ran,
when, and the machine's load) and commands/*.txt (the commands as issued). Figures are medians
over the rounds of a run with their range; goals are checked against those medians.
"""

import datetime
import glob
import json
import os
import platform
import statistics
import subprocess
import sys

PAYLOAD_PER_FRAME = 1448 / 1514  # TCP payload (timestamps on) per 1514-byte Ethernet frame
PAYLOAD_PER_FRAME_IPV6 = 1428 / 1514  # the IPv6 header is 20 bytes longer than the IPv4 one
RATE_BITS = {"kbit": 1e3, "mbit": 1e6, "gbit": 1e9}


# ---------------------------------------------------------------------------------------------
# Reading results


def read_lines(results_dir):
    lines = []
    for path in sorted(glob.glob(os.path.join(results_dir, "*.jsonl"))):
        with open(path, encoding="utf-8") as results:
            for text in results:
                text = text.strip()
                if text:
                    try:
                        lines.append(json.loads(text))
                    except json.JSONDecodeError:
                        continue
    return lines


def select(lines, **labels):
    return [line for line in lines if all(line.get(key) == value for key, value in labels.items())]


def values(lines, field):
    return [line[field] for line in lines if isinstance(line.get(field), (int, float))]


def errors(lines):
    return [line["error"] for line in lines if line.get("error")]


def expected_mbps(rate, payload_per_frame=PAYLOAD_PER_FRAME):
    for unit, scale in RATE_BITS.items():
        if rate.endswith(unit):
            return float(rate[: -len(unit)]) * scale * payload_per_frame / 1e6
    return None


# ---------------------------------------------------------------------------------------------
# Formatting


def median(numbers):
    return statistics.median(numbers) if numbers else None


def fmt(number, digits=2):
    return "–" if number is None else f"{number:.{digits}f}"


def fmt_spread(numbers, digits=2):
    """Median, and the range when there is more than one figure."""
    if not numbers:
        return "–"
    if len(numbers) == 1:
        return fmt(numbers[0], digits)
    return f"{fmt(median(numbers), digits)} ({fmt(min(numbers), digits)}–{fmt(max(numbers), digits)})"


def fmt_error_pct(measured, expected):
    if measured is None or not expected:
        return "–"
    return f"{(measured - expected) / expected * 100:+.1f} %"


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    out += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(out)


def verdict(met):
    return "–" if met is None else ("met" if met else "**missed**")


def failures_note(lines):
    failed = errors(lines)
    if not failed:
        return ""
    distinct = sorted(set(failed))
    return f"{len(failed)} run(s) failed: " + "; ".join(f"`{text}`" for text in distinct[:3])


# ---------------------------------------------------------------------------------------------
# Machine facts


def command_output(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return (done.stdout or done.stderr).strip()


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def memory_total():
    try:
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemTotal:"):
                    return f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    except OSError:
        pass
    return "unknown"


def os_name():
    try:
        with open("/etc/os-release") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return platform.system()


def load_average():
    try:
        with open("/proc/loadavg") as load:
            return " ".join(load.read().split()[:3])
    except OSError:
        return "unknown"


def machine_facts(root):
    first = lambda text: text.splitlines()[0] if text else "unknown"
    commit = command_output(["git", "-C", root, "log", "-1", "--format=%h %s"])
    dirty = command_output(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"])
    return [
        ("CPU", f"{cpu_model()}, {os.cpu_count()} logical CPUs"),
        ("Memory", memory_total()),
        ("System", f"{os_name()}, kernel {platform.release()}"),
        ("Commit", (commit or "unknown") + (" (with local changes)" if dirty else "")),
        ("Compiler", first(command_output(["c++", "--version"]))),
        ("iperf3", first(command_output(["iperf3", "--version"]))),
        ("sockperf", first(command_output(["sockperf", "--version"])).replace("sockperf, ", "")),
        ("Load average at report time", load_average()),
    ]


# ---------------------------------------------------------------------------------------------
# Sections


def shaped_conditions(lines, suite="shaped"):
    seen = []
    for line in select(lines, suite=suite):
        key = (line.get("case"), line.get("rate"), line.get("delay_ms"), line.get("loss_pct"))
        if key not in seen:
            seen.append(key)
    return seen


# The shaped-link suites: over IPv4 (every link condition) and over IPv6 (100 Mbit/s only).
SHAPED_SUITES = {
    "shaped": {"title": "## 1. Accuracy on a shaped link", "payload": (PAYLOAD_PER_FRAME, "1448/1514"),
               "goal_label": ""},
    "shaped-ipv6": {"title": "## 1b. Accuracy on a shaped link over IPv6",
                    "payload": (PAYLOAD_PER_FRAME_IPV6, "1428/1514"), "goal_label": " over IPv6",
                    "note": " Both tools reach the server by its IPv6 address (iperf3 with `-6`)."},
}


def shaped_section(lines, goals, suite="shaped"):
    settings = SHAPED_SUITES[suite]
    shaped = select(lines, suite=suite)
    if not shaped:
        return [settings["title"], "", "Not run (see the suite's log above)."]
    rounds = max(values(shaped, "rep") or [1])
    secs = median(values(shaped, "secs"))
    payload, payload_text = settings["payload"]
    out = [
        settings["title"],
        "",
        f"tbf on both ends of a veth pair between two private namespaces; {fmt(secs, 0)} s per direction, "
        f"{rounds} round(s), runs of the two tools interleaved. Expected goodput = rate × {payload_text}. "
        "Figures in Mbit/s: median over the rounds (range); error = median against the expected value. "
        "Ours: upload on the measured time base, download on the nominal one (as the product reports "
        "them); iperf3: the receiver's figure." + settings.get("note", ""),
        "",
    ]
    rows = []
    notes = []
    for case, rate, delay_ms, loss_pct in shaped_conditions(shaped, suite):
        expected = expected_mbps(rate, payload)
        for streams in sorted(set(values(select(shaped, case=case), "streams"))):
            ours = select(shaped, case=case, streams=streams, tool="tavrolin")
            theirs_up = select(shaped, case=case, streams=streams, tool="iperf3", direction="upload")
            theirs_down = select(shaped, case=case, streams=streams, tool="iperf3", direction="download")
            if not (ours or theirs_up or theirs_down):
                continue
            up, down = values(ours, "upload_mbps"), values(ours, "download_mbps")
            i_up, i_down = values(theirs_up, "mbps"), values(theirs_down, "mbps")
            rows.append([
                case, streams, fmt(expected),
                fmt_spread(up), fmt_error_pct(median(up), expected),
                fmt_spread(i_up), fmt_error_pct(median(i_up), expected),
                fmt_spread(down), fmt_error_pct(median(down), expected),
                fmt_spread(i_down), fmt_error_pct(median(i_down), expected),
            ])
            for label, group in (("tavrolin", ours), ("iperf3 upload", theirs_up), ("iperf3 download", theirs_down)):
                note = failures_note(group)
                if note:
                    notes.append(f"- {case}, {streams} stream(s), {label}: {note}")
            shaped_goal(goals, case, delay_ms, loss_pct, rate, streams, expected, median(up), median(down),
                        settings["goal_label"])
    out.append(table(
        ["Link", "Streams", "Expected", "Ours up", "err", "iperf3 up", "err",
         "Ours down", "err", "iperf3 down", "err"], rows))
    if notes:
        out += ["", "Failed runs:", ""] + notes
    return out


def shaped_goal(goals, case, delay_ms, loss_pct, rate, streams, expected, up, down, label=""):
    if delay_ms or loss_pct or expected is None:
        return
    if rate == "100mbit":
        limit = lambda value: value is not None and abs(value - expected) <= 0.02 * expected
        text = f"Shaped 100 Mbit/s{label}, {streams} stream(s): both directions within ±2 % of {expected:.1f}"
    elif rate == "1gbit":
        limit = lambda value: value is not None and value >= 0.95 * expected
        text = f"Shaped 1 Gbit/s, {streams} stream(s): both directions ≥ 0.95 × {expected:.0f} = {0.95 * expected:.0f}"
    else:
        return
    met = None if up is None and down is None else (limit(up) and limit(down))
    goals.append((text, f"up {fmt(up)}, down {fmt(down)} ({fmt_error_pct(up, expected)}, {fmt_error_pct(down, expected)})", met))


def latency_section(lines, goals):
    shaped = select(lines, suite="shaped")
    out = ["## 3b. Latency on the shaped link", ""]
    if not shaped:
        return out + ["Not run."]
    out += [
        "Ours: the 20-ping figures of every `tavrolin test` on that link (median over the runs, range). "
        "sockperf: `ping-pong --tcp --full-rtt` for 3 s; besides its minimum and median over thousands "
        "of round trips, its full log cut into blocks of 20 consecutive pings gives the median block "
        "minimum and block mean, the like-for-like figures for a 20-ping test. "
        "The delay is one-way (client → server), so the round trip grows by exactly the delay; "
        "sockperf's minimum shows what the link itself adds. Figures in ms.",
        "",
    ]
    rows = []
    for case, _rate, delay_ms, _loss in shaped_conditions(shaped):
        ours = select(shaped, case=case, tool="tavrolin")
        theirs = select(shaped, case=case, tool="sockperf")
        o_min, o_avg = values(ours, "rtt_min_ms"), values(ours, "rtt_avg_ms")
        s_min, s_min20 = values(theirs, "rtt_min_ms"), values(theirs, "rtt_min20_ms")
        if not (o_min or s_min):
            continue
        rows.append([
            case, fmt_spread(o_min, 3), fmt_spread(o_avg, 3), fmt_spread(values(ours, "rtt_max_ms"), 3),
            fmt_spread(s_min, 3), fmt_spread(s_min20, 3), fmt_spread(values(theirs, "rtt_median_ms"), 3),
            fmt_spread(values(theirs, "rtt_avg20_ms"), 3),
            fmt(None if not (o_min and s_min20) else median(o_min) - median(s_min20), 3),
        ])
        if delay_ms == 2 and o_min:
            worst = max(o_min, key=lambda value: abs(value - 2.0))
            link_note = f"; sockperf min {fmt(median(s_min), 3)}, min of 20 {fmt(median(s_min20), 3)}" if s_min20 else ""
            goals.append((
                "Latency on the 2 ms link: our min within 0.2 ms of 2 ms",
                f"median min {fmt(median(o_min), 3)} ms, worst run {fmt(worst, 3)} ms{link_note}",
                abs(median(o_min) - 2.0) <= 0.2,
            ))
    out.append(table(["Link", "Ours min", "Ours avg", "Ours max", "sockperf min", "sockperf min of 20",
                      "sockperf median", "sockperf mean of 20", "ours min − sockperf min of 20"], rows))
    return out


MIB = 1024


def memory_section(lines, goals):
    memory = select(lines, suite="memory")
    out = ["## 4. Memory", ""]
    if not memory:
        return out + ["Not run."]
    rows = []
    for case, description in (
        ("serve-idle", "`tavrolin serve`, idle"),
        ("serve-16x2", "`tavrolin serve`, after serving 16 streams each way"),
        ("desktop-tree", "desktop process tree, window shown on Home (Xvfb)"),
        ("desktop-tree-after-test", "desktop process tree, after a 10 s test in the window"),
    ):
        group = select(memory, case=case)
        if not group:
            continue
        line = group[-1]
        if line.get("error"):
            rows.append([description, "–", "–", f"failed: `{line['error']}`"])
            continue
        peak = line.get("vmhwm_kib")
        notes = ""
        if case.startswith("desktop-tree"):
            notes = (f"sums over {line.get('processes', '?')} processes; "
                     f"PSS (shared pages split) {fmt(line.get('pss_kib', 0) / MIB, 1)} MiB")
        rows.append([description, fmt((peak or 0) / MIB, 1), fmt(line.get("vmrss_kib", 0) / MIB, 1), notes])
        if case == "serve-idle":
            gui = line.get("gui_libraries")
            if gui is not None:
                rows[-1][3] = f"{gui} GTK/WebKit libraries mapped"
                goals.append(("`tavrolin serve` maps no libgtk or libwebkit", f"{gui} mapped", gui == 0))
            if peak is not None:
                goals.append(("`tavrolin serve` idle below 16 MiB RSS", f"peak {fmt(peak / MIB, 1)} MiB",
                              peak < 16 * MIB))
        if case.startswith("desktop-tree") and line.get("pss_kib"):
            pss_mb = line["pss_kib"] * 1024 / 1e6
            moment = "on Home after start" if case == "desktop-tree" else "after a 10 s test"
            goals.append((f"desktop process tree below 200 MB PSS ({moment}, Xvfb)", f"{fmt(pss_mb, 1)} MB",
                          pss_mb < 200))
        if case == "serve-16x2" and peak is not None:
            goals.append(("`tavrolin serve` under 16×2 streams below 64 MiB RSS",
                          f"peak {fmt(peak / MIB, 1)} MiB", peak < 64 * MIB))
    out.append(table(["Process", "Peak RSS (MiB)", "RSS at the end (MiB)", "Notes"], rows))
    paint = select(memory, case="desktop-first-paint")
    if paint:
        line = paint[-1]
        if line.get("error"):
            out += ["", f"Desktop first paint: failed: `{line['error']}`"]
        else:
            out += ["", f"Desktop first paint (first contentful paint after the program started, Xvfb): "
                        f"{fmt(line['first_paint_ms'], 0)} ms"]
            goals.append(("desktop first paint within 1.5 s", f"{fmt(line['first_paint_ms'], 0)} ms",
                          line["first_paint_ms"] <= 1500))
    startup = {line["tool"]: line for line in select(memory, case="version-startup")}
    help_line = (select(memory, case="help-startup") or [None])[-1]
    if "tavrolin" in startup:
        out += ["", "Start-up (median wall time of interleaved runs, each round all commands in a rotating order; "
                    "peak RSS of one run):", ""]
        shown = [(f"`{tool} --version`", line) for tool, line in startup.items()]
        if help_line:
            shown.insert(1, ("`tavrolin --help`", help_line))
        out.append(table(["Command", "Median (ms)", "Fastest (ms)", "Peak RSS (MiB)"], [
            [name, fmt(line["median_ms"], 2), fmt(line["min_ms"], 2),
             fmt(line["peak_rss_kib"] / MIB, 1) if line.get("peak_rss_kib") else "–"]
            for name, line in shown]))
        if "iperf3" in startup:
            reference = startup["iperf3"]["median_ms"]
            for name, line in shown[:-1] if shown[-1][0].startswith("`iperf3") else shown:
                ratio = line["median_ms"] / reference
                goals.append((f"{name} within 1.5× of `iperf3 --version` (medians of {line.get('runs', '?')} "
                              f"interleaved rounds)", f"{fmt(ratio, 2)}×", ratio <= 1.5))
    return out


def admission_section(lines, goals):
    admission = select(lines, suite="admission")
    out = ["## Admission: a test while a neighbour holds slots", ""]
    if not admission:
        return out + ["Not run."]
    out.append("A test from one address of the client over a shaped link, alone and, interleaved, while another "
               "address of the same client holds 256 keep-alive HTTP connections and 256 slow LATENCY sessions "
               "(`bench/admission/run-admission`). Median (range) of the runs.")
    out.append("")
    rows = []
    medians = {}
    for case, description in (("alone", "alone"), ("held", "neighbour holding slots")):
        group = select(admission, case=case)
        good = [line for line in group if not line.get("error")]
        up, down = values(good, "upload_mbps"), values(good, "download_mbps")
        medians[case] = (median(up), median(down))
        rate = group[0].get("rate", "?") if group else "?"
        rows.append([description, rate, f"{len(good)}/{len(group)}", fmt_spread(up), fmt_spread(down)])
    out.append(table(["Test", "Link", "Completed", "Upload (Mbps)", "Download (Mbps)"], rows))
    note = failures_note(select(admission, case="held") + select(admission, case="alone"))
    if note:
        out += ["", note]
    alone, held = medians["alone"], medians["held"]
    if None not in alone and None not in held:
        worst = min(held[0] / alone[0], held[1] / alone[1])
        goals.append(("a test beside a neighbour holding 512 connections within 2 % of its throughput alone",
                      f"{fmt((worst - 1) * 100, 1)} % (worse direction)", worst >= 0.98))
    for case, text, limit in (("serve-idle", "`tavrolin serve` idle below 10 MiB RSS", 10),
                              ("serve-abuse", "`tavrolin serve` under the slot-holding attack below 64 MiB RSS", 64)):
        group = select(admission, case=case)
        if group and group[-1].get("vmhwm_kib") is not None:
            peak = group[-1]["vmhwm_kib"]
            out += ["", f"{text.split(' below')[0]}: peak {fmt(peak / MIB, 1)} MiB"]
            goals.append((text, f"peak {fmt(peak / MIB, 1)} MiB", peak < limit * MIB))
    return out


def within_share_or_floor(ours, reference, share, floor):
    """Whether ours is within `share` of the reference or within `floor`, whichever is larger."""
    if ours is None or reference is None:
        return None
    return abs(ours - reference) <= max(share * reference, floor)


def within_reference(ours, reference):
    """Our loaded median against the ping reference: within 20 %, or 3 ms, whichever is larger."""
    return within_share_or_floor(ours, reference, 0.2, 3.0)


def loaded_section(lines, goals):
    loaded = select(lines, suite="loaded")
    out = ["## 5. Latency under load over a router queue", ""]
    if not loaded:
        return out + ["Not run (see the suite's log above)."]
    out += ["Client — router — server in three namespaces, tbf on both router egresses; reference: "
            "`ping -i 0.1` across the same queue during each direction's phase (first second left out, "
            "as the test leaves it out). Medians over the rounds; throughput with the probe on against "
            "interleaved runs with it off (`BENCH_LOADED_PROBE=off`).", ""]
    rows, checks, costs = [], [], []
    cases = []
    for line in loaded:
        key = (line.get("case"), line.get("streams"))
        if key not in cases:
            cases.append(key)
    for case, streams in cases:
        runs = select(loaded, case=case, streams=streams)
        on, off = select(runs, probe="on"), select(runs, probe="off")
        row = [case, streams]
        for direction in ("upload", "download", "both"):
            ours = median(values(on, f"{direction}_p50_ms"))
            reference = median(values(on, f"ref_{direction}_p50_ms"))
            met = within_reference(ours, reference)
            checks.append(met)
            row += [fmt(ours, 1), fmt(reference, 1), verdict(met)]
        grades = sorted({line.get("load_grade") for line in on if line.get("load_grade")})
        row.append(", ".join(grades) or "–")
        for direction in ("upload", "download", "both_upload", "both_download"):
            with_probe, without = median(values(on, f"{direction}_mbps")), median(values(off, f"{direction}_mbps"))
            cost = None if not with_probe or not without else (with_probe - without) / without * 100
            costs.append(cost)
            row.append("–" if cost is None else f"{cost:+.2f} %")
        note = failures_note(runs)
        row.append(note or "")
        rows.append(row)
    out.append(table(["Case", "Streams", "Upload p50 (ms)", "ping (ms)", "±20 %/3 ms",
                      "Download p50 (ms)", "ping (ms)", "±20 %/3 ms",
                      "Both ways p50 (ms)", "ping (ms)", "±20 %/3 ms", "Grade",
                      "Upload Mbps, probe on vs off", "Download Mbps, probe on vs off",
                      "Both ways: upload, probe on vs off", "Both ways: download, probe on vs off", "Notes"], rows))
    judged = [met for met in checks if met is not None]
    if judged:
        goals.append(("Loaded p50 per direction within ±20 % (or ±3 ms) of ping across the router queue",
                      f"{sum(judged)} of {len(judged)} within", all(judged)))
    measured_costs = [cost for cost in costs if cost is not None]
    if measured_costs:
        worst = min(measured_costs)
        goals.append(("Throughput with the probe under load within 1 % of it off",
                      f"worst {worst:+.2f} %", worst >= -1.0))
    return out


def both_section(lines, goals):
    both = select(lines, suite="both")
    out = ["## 11. Both directions at once", ""]
    if not both:
        return out + ["Not run (see the suite's log above)."]
    bidir = select(both, part="bidir")
    if bidir:
        out += ["Client — router — server, tbf at 100 Mbit/s with a 125 kB queue on both router egresses; "
                "`tavrolin test --both` (the both phase's two rates) interleaved with `iperf3 --bidir` "
                "(`sum_received`, `sum_received_bidir_reverse`). Medians over the rounds.", ""]
        rows, worst = [], []
        for streams in sorted({line.get("streams") for line in bidir}):
            ours, theirs = select(bidir, tool="tavrolin", streams=streams), select(bidir, tool="iperf3", streams=streams)
            row = [streams]
            for direction in ("upload", "download"):
                o, t = median(values(ours, f"{direction}_mbps")), median(values(theirs, f"{direction}_mbps"))
                diff = None if not o or not t else (o - t) / t * 100
                if diff is not None:
                    worst.append(abs(diff))
                row += [fmt(o, 1), fmt(t, 1), "–" if diff is None else f"{diff:+.2f} %"]
            row.append(failures_note(ours + theirs) or "")
            rows.append(row)
        out.append(table(["Streams each way", "Ours upload (Mbps)", "iperf3 upload (Mbps)", "Difference",
                          "Ours download (Mbps)", "iperf3 download (Mbps)", "Difference", "Notes"], rows))
        if worst:
            goals.append(("Both directions at once: each direction within 3 % of iperf3 --bidir at 1 and 4 streams",
                          f"worst {max(worst):.2f} %", max(worst) <= 3.0))
    hang = select(both, part="hang")
    if hang:
        late = [line for line in hang if line.get("exit") != 0 or line.get("seconds", 0) > line.get("limit_s", 0)]
        slowest = max(values(hang, "seconds"), default=None)
        out += ["", f"Back-to-back `tavrolin test --both -t {hang[0].get('secs')} -P 4` over the same path: "
                f"{len(hang)} runs, slowest {fmt(slowest, 2)} s against a limit of {hang[0].get('limit_s')} s "
                "(three phases plus 3 s); late or failed: " + (", ".join(str(line.get("run")) for line in late) or "none") + "."]
        goals.append((f"Both directions at once: no run hangs across {len(hang)} back-to-back runs (each within its "
                      "duration + 3 s)", f"{len(hang) - len(late)} of {len(hang)} in time", not late))
    cpu = select(both, part="cpu")
    if cpu:
        out += ["", "On loopback, CPU of the both phase at each end against the one-way cost of the same bytes "
                "(its upload bytes at the upload phase's CPU per byte, its download bytes at the download "
                "phase's). Medians over the runs.", ""]
        rows, ratios = [], []
        for streams in sorted({line.get("streams") for line in cpu}):
            row = [streams]
            for end in ("client", "server"):
                ratio = median(values(select(cpu, streams=streams, end=end), "ratio"))
                if ratio is not None:
                    ratios.append(ratio)
                row.append(fmt(ratio, 2))
            rows.append(row)
        out.append(table(["Streams each way", "Client: both ÷ one-way", "Server: both ÷ one-way"], rows))
        if ratios:
            goals.append(("Both phase's CPU per byte at each end at most 1.1x the one-way phases' on loopback",
                          f"worst {max(ratios):.2f}x", max(ratios) <= 1.1))
    return out


def iperf3_section(lines, goals):
    speaking = select(lines, suite="iperf3")
    out = ["## 13. Speaking iperf3", ""]
    if not speaking:
        return out + ["Not run (see the suite's log above)."]
    tcp = select(speaking, part="tcp")
    if tcp:
        out += ["Client — router — server, tbf at 100 Mbit/s with a 125 kB queue on both router egresses: `iperf3 -c` "
                "against `tavrolin serve` beside `iperf3 -c` against `iperf3 -s`, interleaved; the receiver's sum. "
                "Medians over the rounds.", ""]
        rows, worst = [], []
        for streams in sorted({line.get("streams") for line in tcp}):
            for direction in ("upload", "download"):
                ours = median(values(select(tcp, server="tavrolin", streams=streams, direction=direction), "mbps"))
                theirs = median(values(select(tcp, server="iperf3", streams=streams, direction=direction), "mbps"))
                diff = None if not ours or not theirs else (ours - theirs) / theirs * 100
                if diff is not None:
                    worst.append(abs(diff))
                rows.append([streams, direction, fmt(ours, 1), fmt(theirs, 1), "–" if diff is None else f"{diff:+.2f} %",
                             failures_note(select(tcp, streams=streams, direction=direction)) or ""])
        out.append(table(["Streams", "Direction", "iperf3 -c → Tavrolin (Mbps)", "iperf3 -c → iperf3 -s (Mbps)",
                          "Difference", "Notes"], rows))
        if worst:
            goals.append(("iperf3 clients: Tavrolin as their server within 2 % of iperf3 -s, both ways, 1 and 4 streams",
                          f"worst {max(worst):.2f} %", max(worst) <= 2.0))
    test = select(speaking, part="test")
    if test:
        out += ["", "Over the same path, `tavrolin test iperf3://SERVER` (against `iperf3 -s`) beside `tavrolin test "
                "SERVER` (against `tavrolin serve`), interleaved. Medians over the rounds.", ""]
        rows, worst = [], []
        for streams in sorted({line.get("streams") for line in test}):
            for direction in ("upload", "download"):
                to_iperf3 = median(values(select(test, peer="iperf3", streams=streams, direction=direction), "mbps"))
                to_ours = median(values(select(test, peer="tavrolin", streams=streams, direction=direction), "mbps"))
                diff = None if not to_iperf3 or not to_ours else (to_iperf3 - to_ours) / to_ours * 100
                if diff is not None:
                    worst.append(abs(diff))
                rows.append([streams, direction, fmt(to_iperf3, 1), fmt(to_ours, 1),
                             "–" if diff is None else f"{diff:+.2f} %",
                             failures_note(select(test, streams=streams)) or ""])
        out.append(table(["Streams", "Direction", "iperf3:// (Mbps)", "Tavrolin peer (Mbps)", "Difference", "Notes"],
                         rows))
        if worst:
            goals.append(("tavrolin test iperf3:// within 2 % of tavrolin test to a Tavrolin peer",
                          f"worst {max(worst):.2f} %", max(worst) <= 2.0))
    udp = select(speaking, part="udp")
    if udp:
        out += ["", "UDP from `iperf3 -c -u -b RATE` against `tavrolin serve` over the same path; loss and jitter as "
                "the server returned them. Medians over the rounds.", ""]
        rows = []
        for rate in sorted({line.get("rate_mbps") for line in udp}):
            group = select(udp, rate_mbps=rate)
            lost, jitter = median(values(group, "lost_pct")), median(values(group, "jitter_ms"))
            rows.append([rate, fmt(median(values(group, "received_mbps")), 1), fmt(lost, 2), fmt(jitter, 3),
                         failures_note(group) or ""])
            if rate == 50 and lost is not None and jitter is not None:
                goals.append(("iperf3 UDP at 50 Mbit/s through Tavrolin: no loss, jitter under 1 ms",
                              f"{lost:.2f} % lost, {jitter:.3f} ms", lost == 0 and jitter < 1))
            if rate == 150 and lost is not None:
                goals.append(("iperf3 UDP at 150 Mbit/s over 100 Mbit/s: loss within 5 points of 1/3",
                              f"{lost:.2f} %", abs(lost - 100 / 3) <= 5))
        out.append(table(["Offered (Mbps)", "Received (Mbps)", "Lost (%)", "Jitter (ms)", "Notes"], rows))
    cpu = select(speaking, part="cpu")
    if cpu:
        out += ["", "On loopback, the server's CPU seconds per gigabyte serving `iperf3 -c`: Tavrolin's iperf3 "
                "listener against `iperf3 -s`, interleaved. Medians over the runs.", ""]
        rows, ratios = [], []
        for streams in sorted({line.get("streams") for line in cpu}):
            for direction in ("upload", "download"):
                ours = median(values(select(cpu, server="tavrolin", streams=streams, direction=direction),
                                     "cpu_s_per_gb"))
                theirs = median(values(select(cpu, server="iperf3", streams=streams, direction=direction),
                                       "cpu_s_per_gb"))
                ratio = ours / theirs if ours and theirs else None
                if ratio is not None:
                    ratios.append(ratio)
                rows.append([streams, direction, fmt(ours, 3), fmt(theirs, 3), fmt(ratio, 2),
                             failures_note(select(cpu, streams=streams, direction=direction)) or ""])
        out.append(table(["Streams", "Client's direction", "Tavrolin (CPU s/GB)", "iperf3 -s (CPU s/GB)",
                          "Ratio", "Notes"], rows))
        if ratios:
            goals.append(("Serving an iperf3 client: CPU per byte at most iperf3 -s's at 1, 4 and 16 streams both ways",
                          f"worst {max(ratios):.2f}x", max(ratios) <= 1.0))
    return out


REALTIME_LOSS_POINTS = 0.5
REALTIME_PDV_SHARE, REALTIME_PDV_FLOOR_MS = 0.10, 1.0
REALTIME_DIRECTIONS = (("upload", "up"), ("download", "down"))


def pooled_loss_pct(runs, direction):
    """Lost over sent, summed over the rounds: at 1 % a single round loses two or three datagrams."""
    sent = sum(values(runs, f"{direction}_sent"))
    return 100.0 * sum(values(runs, f"{direction}_lost")) / sent if sent else None


def fmt_points(ours, reference):
    return "–" if ours is None or reference is None else f"{ours - reference:+.2f}"


def realtime_injected(run):
    parts = [f"{label} {run.get(f'inject_{direction}_loss_pct', 0):g} % lost"
             for direction, label in REALTIME_DIRECTIONS if run.get(f"inject_{direction}_loss_pct")]
    if run.get("inject_download_spread_ms"):
        parts.append(f"down held 1 + 0–{run['inject_download_spread_ms']:g} ms")
    return ", ".join(parts) or "nothing"


def realtime_loss_rows(probe, goals):
    rows, gaps = [], []
    for case in dict.fromkeys(line.get("case") for line in probe):
        runs = select(probe, case=case)
        row = [case, realtime_injected(runs[0])]
        for direction, label in REALTIME_DIRECTIONS:
            ours = pooled_loss_pct(select(runs, tool="tavrolin"), direction)
            theirs = pooled_loss_pct(select(runs, tool="irtt"), direction)
            if ours is not None and theirs is not None:
                gaps.append((abs(ours - theirs), f"{case} {label}"))
            row += [fmt(ours), fmt(theirs), fmt_points(ours, theirs)]
        rows.append(row + [failures_note(runs) or ""])
    if gaps:
        worst, where = max(gaps)
        goals.append(("Real-time probe: loss per direction within 0.5 points of irtt's at 0, 1 and 5 % injected loss",
                      f"worst {worst:.2f} points ({where})", worst <= REALTIME_LOSS_POINTS))
    return rows


def realtime_pdv_rows(probe, goals):
    rows, same, ipdv = [], [], []
    for case in dict.fromkeys(line.get("case") for line in probe):
        runs = select(probe, case=case)
        # The goal is about the direction whose delays were spread; the other is shown as a control.
        jittered = "download" if runs[0].get("inject_download_spread_ms") else None
        for direction, label in REALTIME_DIRECTIONS:
            ours = median(values(select(runs, tool="tavrolin"), f"{direction}_pdv_p95_ms"))
            theirs = median(values(select(runs, tool="irtt"), f"{direction}_pdv_p95_ms"))
            their_ipdv = median(values(select(runs, tool="irtt"), f"{direction}_ipdv_p95_ms"))
            met_same = within_share_or_floor(ours, theirs, REALTIME_PDV_SHARE, REALTIME_PDV_FLOOR_MS)
            met_ipdv = within_share_or_floor(ours, their_ipdv, REALTIME_PDV_SHARE, REALTIME_PDV_FLOOR_MS)
            if direction == jittered and met_same is not None:
                same.append((met_same, f"{case} {label} {ours:.2f} / {theirs:.2f} ms"))
            if direction == jittered and met_ipdv is not None:
                ipdv.append((met_ipdv, f"{case} {label} {ours:.2f} / {their_ipdv:.2f} ms"))
            rows.append([case, label, fmt_spread(values(select(runs, tool="tavrolin"), f"{direction}_pdv_p95_ms")),
                         fmt_spread(values(select(runs, tool="irtt"), f"{direction}_pdv_p95_ms")),
                         fmt_spread(values(select(runs, tool="irtt"), f"{direction}_ipdv_p95_ms")),
                         verdict(met_same) if direction == jittered else "–",
                         verdict(met_ipdv) if direction == jittered else "–"])
    for checks, text in ((same, "p95 delay variation within 1 ms or 10 % of irtt's, both reduced to the fastest "
                                "packet, at 5 and 20 ms injected jitter"),
                         (ipdv, "p95 delay variation within 1 ms or 10 % of irtt's own IPDV p95 at 5 and 20 ms "
                                "injected jitter (a different statistic, see section 14)")):
        if checks:
            missed = [where for met, where in checks if not met]
            goals.append((f"Real-time probe: {text}",
                          f"{len(checks) - len(missed)} of {len(checks)} within" +
                          (f"; outside: {'; '.join(missed)}" if missed else ""), not missed))
    return rows


def realtime_section(lines, goals):
    probe = select(lines, suite="realtime")
    out = ["## 14. The real-time probe beside irtt", ""]
    if not probe:
        return out + ["Not run (see the suite's log above)."]
    out += ["Client — router — server, no shaping. The router drops every Nth datagram of both tools per direction "
            "(`iptables -m statistic --mode nth`: deterministic, so that both see the same share) or holds the "
            "server's datagrams 1 ms plus a uniform share of the spread (`nfq_delay`). Each round runs "
            "`tavrolin test -t 1` (the probe's idle period, 5 s, from `realtime_periods`) and `irtt client -i 20ms "
            "-l 172 -d 5s` (the same interval and size), in alternating order.", "",
            "Loss per direction in %, lost over sent summed over the rounds (irtt: upstream over its packets sent, "
            "downstream over the packets its server received and answered):", ""]
    out.append(table(["Case", "Injected", "Ours up", "irtt up", "Points", "Ours down", "irtt down", "Points",
                      "Notes"], realtime_loss_rows(probe, goals)))
    out += ["", "p95 delay variation in ms, median over the rounds (range). Ours: one-way delay relative to the "
            "fastest datagram of the period. irtt PDV: its per-packet one-way delays (`delay.send`, "
            "`delay.receive`) reduced the same way. irtt IPDV: p95 of its per-packet `ipdv` magnitudes, the "
            "difference between consecutive packets' delays. The goal is checked against the like-for-like "
            "figure: under a uniform spread S, p95 against the fastest is near 0.95 S and p95 of consecutive "
            "differences near 0.78 S, so the IPDV column differs by definition, not by measurement. Only the "
            "direction whose delays were spread is checked; the rest are controls.", ""]
    out.append(table(["Case", "Direction", "Ours PDV p95", "irtt PDV p95", "irtt IPDV p95", "Within (PDV)",
                      "Within (IPDV)"], realtime_pdv_rows(probe, goals)))
    return out


def metrics_section(lines, goals):
    out = ["## 6. Metrics endpoint", ""]
    answers = select(lines, suite="metrics", case="answer-time")
    if not answers:
        return out + ["Not run."]
    line = answers[-1]
    if line.get("error"):
        return out + [f"Failed: `{line['error']}`"]
    out += [
        "`tavrolin serve --metrics` with a schedule and no test running; each scrape on a fresh "
        "connection, from connect to the last byte.",
        "",
        table(["Scrapes", "Median (ms)", "95th percentile (ms)", "Slowest (ms)", "Answer (bytes)"],
              [[line["scrapes"], fmt(line["median_ms"]), fmt(line["p95_ms"]), fmt(line["max_ms"]),
                line["answer_bytes"]]]),
    ]
    goals.append(("Metrics answer with no test running under 50 ms",
                  f"median {fmt(line['median_ms'])} ms, 95th percentile {fmt(line['p95_ms'])} ms",
                  line["p95_ms"] < 50))
    return out


def mesh_section(lines, goals):
    out = ["## 11. A fleet following one plan", ""]
    mesh = select(lines, suite="mesh")
    if not mesh:
        return out + ["Not run."]
    setup = [line for line in mesh if line.get("error")]
    if setup:
        return out + [f"Failed: `{setup[-1]['error']}`"]
    out.append("Copies of `tavrolin serve --mesh` in network namespaces on one bridge, each link shaped to "
               "`BENCH_MESH_RATE`, 1 s tests; figures from the copies' own logs.")
    capped = select(mesh, case="max-parallel-1")
    if capped:
        line = capped[-1]
        out += ["", table(["Case", "Copies", "Watched (s)", "Tests", "Overlapping"],
                          [["max_parallel 1", line["hosts"], line["watched_s"], line["tests"], line["overlapping"]]])]
        goals.append((f"Fleet of {line['hosts']} with max_parallel 1: no two tests overlap",
                      f"{line['tests']} tests, {line['overlapping']} overlapping",
                      line["tests"] > 0 and line["overlapping"] == 0))
    free = select(mesh, case="no-cap")
    if free:
        line = free[-1]
        out += ["", table(["Case", "Copies", "Pairs", "Measured", "Interval + slip (s)", "Took (s)",
                           "Busy back-offs", "Missed", "Machine in two tests"],
                          [["no cap", line["hosts"], line["pairs"], line["measured"],
                            line["interval_s"] + line["slip_s"], line["took_s"], line["busy_retries"],
                            line["missed"], line["machine_in_two_tests"]]])]
        goals.append((f"Fleet of {line['hosts']} without a cap: every pair measured within interval + slip, "
                      "no collision unretried",
                      f"{line['measured']} of {line['pairs']} pairs in {line['took_s']} s "
                      f"(limit {line['interval_s'] + line['slip_s']} s), {line['missed']} missed, "
                      f"{line['machine_in_two_tests']} machines in two tests",
                      line["measured"] == line["pairs"] and line["took_s"] <= line["interval_s"] + line["slip_s"]
                      and line["missed"] == 0 and line["machine_in_two_tests"] == 0))
    idle = select(mesh, case="idle-rss")
    if idle:
        line = idle[-1]
        private = [fmt(line[key] / 1024) if key in line else "—" for key in ("private_median_kib", "private_max_kib")]
        out += ["", table(["Idle copy", "RSS median (MiB)", "RSS largest (MiB)", "Private median (MiB)",
                           "Private largest (MiB)"],
                          [[f"{line['hosts']} copies", fmt(line["median_kib"] / 1024), fmt(line["max_kib"] / 1024),
                            *private]]),
                "", "Private: RssAnon, the memory no other process shares; the rest of RSS is the program's and its "
                    "libraries' pages (a plan's URL is fetched by a short-lived process of its own, so no HTTP or TLS "
                    "library is among them)."]
        goals.append(("Each idle fleet copy under 10 MiB", f"largest {fmt(line['max_kib'] / 1024)} MiB",
                      line["max_kib"] < 10 * 1024))
    return out


def linkcontext_section(lines, goals):
    out = ["## 9. Link and TCP context", ""]
    reads = select(lines, suite="linkcontext", case="link-read")
    if not reads:
        return out + ["Not run."]
    line = reads[-1]
    if line.get("error"):
        return out + [f"Failed: `{line['error']}`"]
    out += [
        "Both ends' link read as a test reads them at its start: this end's from the connection's own "
        "address (sysfs, and the link-settings query or nl80211 where the link has them), the peer's "
        f"over LINK; on loopback in a private namespace, against `client_bench serve` (links read: "
        f"{line['local_kind']} / {line['peer_kind']}).",
        "",
        table(["Rounds", "Median (ms)", "95th percentile (ms)", "Slowest (ms)"],
              [[line["rounds"], fmt(line["median_ms"], 3), fmt(line["p95_ms"], 3), fmt(line["max_ms"], 3)]]),
    ]
    goals.append(("Reading both ends' link under 20 ms",
                  f"median {fmt(line['median_ms'], 3)} ms, 95th percentile {fmt(line['p95_ms'], 3)} ms",
                  line["p95_ms"] < 20))
    rows = []
    for phase in select(lines, suite="linkcontext", case="throughput"):
        rows.append([phase.get("direction"), phase.get("streams", "–"),
                     fmt(phase.get("mbps"), 1) if not phase.get("error") else phase["error"]])
    if rows:
        out += ["", "Throughput with every sending stream reading TCP_INFO (compare with section 2):", "",
                table(["Direction", "Streams", "Mbps"], rows)]
    return out


def history_section(lines, goals):
    out = ["## 8. Opening a stored run", ""]
    opened = select(lines, suite="history", case="open-run")
    if not opened:
        return out + ["Not run."]
    line = opened[-1]
    if line.get("error"):
        return out + [f"Failed: `{line['error']}`"]
    out += [
        f"One whole test of {line['secs']} s per direction over {line['streams']} streams on loopback, stored with "
        f"its chart, in a history grown to {line['runs_in_file']} such runs; opened as the interface opens it "
        "(the get_run command and its answer as sent).",
        "",
        table(["Samples (rate / probe)", "Stored blob (bytes)", "File bytes per run", "Answer (bytes)",
               "Opens", "Median (ms)", "95th percentile (ms)", "Slowest (ms)"],
              [[f"{line['throughput_samples']} / {line['loaded_samples']}", line["blob_bytes"],
                fmt(line["file_bytes_per_run"], 0), line["answer_bytes"], line["opens"], fmt(line["median_ms"], 3),
                fmt(line["p95_ms"], 3), fmt(line["max_ms"], 3)]]),
    ]
    case = f"{line['secs']} s, {line['streams']} streams"
    goals.append((f"Opening a stored run with its chart under 100 ms ({case})",
                  f"95th percentile {fmt(line['p95_ms'], 3)} ms", line["p95_ms"] < 100))
    goals.append((f"Samples add at most 64 kB per run to the history file ({case})",
                  f"{fmt(line['file_bytes_per_run'] / 1024, 1)} kB", line["file_bytes_per_run"] <= 64 * 1024))
    return out


def cpu_section(lines, goals):
    """CPU seconds per gigabyte of each end, the real programs against iperf3 (bench/cpu)."""
    cpu = select(lines, suite="cpu")
    out = ["## 7. CPU per gigabyte, `tavrolin serve` + `tavrolin test` against iperf3", ""]
    if not cpu:
        return out + ["Not run."]
    rows = []
    for direction in ("upload", "download"):
        for streams in sorted({line["streams"] for line in cpu}):
            figures = {}
            for tool in ("tavrolin", "iperf3"):
                runs = [line for line in select(cpu, tool=tool, direction=direction, streams=streams)
                        if not line.get("error") and line.get("gb")]
                if runs:
                    figures[tool] = (median([r["mbps"] for r in runs]),
                                     median([r["client_cpu_s"] / r["gb"] for r in runs]),
                                     median([r["server_cpu_s"] / r["gb"] for r in runs]))
            if len(figures) < 2:
                continue
            (om, oc, os_), (im, ic, is_) = figures["tavrolin"], figures["iperf3"]
            rows.append([direction, streams, fmt(om, 0), fmt(im, 0), fmt(oc, 3), fmt(ic, 3), fmt(os_, 3), fmt(is_, 3)])
            case = f"{direction}, {streams} stream{'s' if streams > 1 else ''}"
            goals.append((f"client CPU per GB at most 0.8× iperf3's ({case})", f"{fmt(oc / ic, 2)}×", oc <= 0.8 * ic))
            goals.append((f"server CPU per GB at most 0.8× iperf3's ({case})", f"{fmt(os_ / is_, 2)}×", os_ <= 0.8 * is_))
            goals.append((f"throughput at least iperf3's ({case})", f"{fmt(om / im, 2)}×", om >= im))
    out.append("Medians of interleaved runs; CPU is user + system time of the whole process.")
    out.append("")
    out.append(table(["Direction", "Streams", "Ours (Mbps)", "iperf3 (Mbps)", "Ours client (s/GB)",
                      "iperf3 client (s/GB)", "Ours server (s/GB)", "iperf3 server (s/GB)"], rows))
    return out + realtime_probe_cpu(cpu, goals)


def realtime_probe_cpu(cpu, goals):
    """The real-time probe's own CPU, from its idle period (nothing else runs then), against the
    bulk phases it runs beside: its CPU per second over the bulk's CPU per second at each end."""
    probe = [line for line in select(cpu, direction="realtime_idle") if line.get("secs")]
    if not probe:
        return []
    secs = sum(line["secs"] for line in probe)
    per_second = {end: sum(line[f"{end}_cpu_s"] for line in probe) / secs for end in ("client", "server")}
    rows, shares = [], []
    for direction in ("upload", "download"):
        for streams in sorted({line["streams"] for line in probe}):
            runs = [line for line in select(cpu, tool="tavrolin", direction=direction, streams=streams)
                    if not line.get("error") and line.get("gb")]
            if not runs:
                continue
            row = [direction, streams]
            for end in ("client", "server"):
                bulk_per_second = median([r[f"{end}_cpu_s"] / (r["gb"] * 8000 / r["mbps"]) for r in runs])
                share = per_second[end] / bulk_per_second if bulk_per_second else None
                shares.append(share)
                row.append(fmt(100 * share, 2) if share is not None else "–")
            rows.append(row)
    worst = max((share for share in shares if share is not None), default=None)
    if worst is not None:
        goals.append(("The real-time probe adds at most 2 % to the bulk test's CPU per byte (loopback)",
                      f"worst {fmt(100 * worst, 2)} %", worst <= 0.02))
    return ["", f"The real-time probe alone (its idle period, {fmt(secs, 0)} s over all runs): client "
                f"{fmt(1000 * per_second['client'], 2)} ms and server {fmt(1000 * per_second['server'], 2)} ms "
                "of CPU per second. Beside a bulk phase it adds that to the phase's CPU:", "",
            table(["Direction", "Streams", "Client CPU added (%)", "Server CPU added (%)"], rows)]


BROWSER_AGREEMENT = {"100mbit": 0.03, "1gbit": 0.05}  # the page against `tavrolin test` on the same link
BROWSER_IDLE_MS = 1.0
BROWSER_CPU_PCT = 25.0
BROWSER_RSS_MIB = 64
BROWSER_PAGE_BYTES = 60_000
BROWSER_DEFAULT_WALL_S = 30.0
GRADES_C_OR_WORSE = {"C", "D", "F"}


def relative(measured, reference):
    return None if measured is None or not reference else (measured - reference) / reference


def fmt_relative(ratio):
    return "–" if ratio is None else f"{ratio * 100:+.1f} %"


def within_loaded_reference(ours, reference):
    """The page's loaded p50 against ping: within 20 %, or 5 ms, whichever is larger."""
    return within_share_or_floor(ours, reference, 0.2, 5.0)


def browser_accuracy(browser, goals):
    rows, notes = [], []
    for rate, limit in BROWSER_AGREEMENT.items():
        page, terminal = select(browser, case=rate, tool="page"), select(browser, case=rate, tool="tavrolin")
        if not (page or terminal):
            continue
        row, checks, measured = [rate], [], []
        for direction in ("download", "upload"):
            ours, reference = values(page, f"{direction}_mbps"), values(terminal, f"{direction}_mbps")
            gap = relative(median(ours), median(reference))
            checks.append(None if gap is None else abs(gap) <= limit)
            measured.append(f"{'down' if direction == 'download' else 'up'} {fmt_relative(gap)}")
            row += [fmt_spread(ours), fmt_spread(reference), fmt_relative(gap)]
        row += [fmt_spread(values(page, "machine_busy_pct_download"), 0),
                fmt_spread(values(page, "machine_busy_pct_upload"), 0)]
        met = None if None in checks else all(checks)
        row.append(verdict(met))
        rows.append(row)
        for label, group in (("page", page), ("tavrolin test", terminal)):
            note = failures_note(group)
            if note:
                notes.append(f"- {rate}, {label}: {note}")
        goals.append((f"Browser test, tbf {rate}: download and upload within {limit * 100:.0f} % of `tavrolin test -P 6`",
                      ", ".join(measured), met))
    out = [table(["Link", "Page down", "`tavrolin test` down", "gap", "Page up", "`tavrolin test` up", "gap",
                  "Machine busy, down (%)", "Machine busy, up (%)", "Within 3 % / 5 %"], rows)]
    if notes:
        out += ["", "Failed runs:", ""] + notes
    return out


def browser_latency(browser, goals):
    rows, idle_checks = [], []
    for case in ("100mbit", "1gbit", "router-10mbit-1250kB"):
        page = [line for line in select(browser, case=case, tool="page") if not line.get("error")]
        gaps = [line["latency_median_ms"] - line["ref_idle_ms"] for line in page
                if line.get("latency_median_ms") is not None and line.get("ref_idle_ms") is not None]
        if not gaps:
            continue
        worst = max(gaps, key=abs)
        idle_checks += [abs(gap) <= BROWSER_IDLE_MS for gap in gaps]
        rows.append([case, fmt_spread(values(page, "latency_median_ms"), 3), fmt_spread(values(page, "ref_idle_ms"), 3),
                     fmt(median(gaps), 3), fmt(worst, 3), verdict(abs(worst) <= BROWSER_IDLE_MS)])
    out = ["Idle latency: the page's median of its 20 pings before the load against the median of "
           "`ping -i 0.2` (20 pings) on the same idle link just before each run (medians over the runs, range); "
           "the gap is taken run by run; ms.",
           "", table(["Link", "Page idle median", "ICMP idle median", "Page − ICMP, median", "Largest gap",
                      "Within 1 ms"], rows)]
    if idle_checks:
        goals.append(("Browser test: idle latency median within 1 ms of ICMP on the same link",
                      f"{sum(idle_checks)} of {len(idle_checks)} runs within", all(idle_checks)))
    router = select(browser, case="router-10mbit-1250kB", tool="page")
    if not router:
        return out
    rows, checks, load_grades = [], [], []
    for line in router:
        if line.get("error"):
            rows.append([line.get("rep"), f"failed: `{line['error']}`"] + [""] * 8)
            continue
        row = [line.get("rep")]
        for direction in ("download", "upload"):
            ours, reference = line.get(f"{direction}_loaded_p50_ms"), line.get(f"ref_{direction}_p50_ms")
            met = within_loaded_reference(ours, reference)
            checks.append(met)
            row += [fmt(ours, 1), fmt(reference, 1), verdict(met), line.get(f"{direction}_grade") or "–"]
        load_grades.append(line.get("load_grade"))
        row.append(line.get("load_grade") or "–")
        rows.append(row)
    out += ["", "Through the 10 Mbit/s router with a 1.25 MB queue (client — router — server), run by run: the "
            "page's loaded p50 per direction against the median of `ping -i 0.2` during that phase (its first "
            "second left out, as the server leaves it out), and the grades.", "",
            table(["Round", "Download p50 (ms)", "ping (ms)", "±20 %/5 ms", "Grade", "Upload p50 (ms)", "ping (ms)",
                   "±20 %/5 ms", "Grade", "Overall"], rows)]
    judged = [met for met in checks if met is not None]
    if judged:
        goals.append(("Browser test through the 10 Mbit/s router, 1.25 MB queue: loaded p50 within ±20 % (or 5 ms) of ping",
                      f"{sum(judged)} of {len(judged)} (run, direction) within", all(judged)))
    if load_grades:
        goals.append(("Browser test through the 10 Mbit/s router, 1.25 MB queue: grade C or worse",
                      ", ".join(grade or "–" for grade in load_grades),
                      all(grade in GRADES_C_OR_WORSE for grade in load_grades)))
    return out


def browser_cost(browser, goals):
    runs = [line for line in select(browser, rate="1gbit", tool="page") if not line.get("error")]
    if not runs:
        return []
    rows = []
    for line in runs:
        moved = [line.get("download_mbps"), line.get("upload_mbps")]
        per_gbit = None
        if line.get("server_cpu_pct_transfer") is not None and all(moved):
            per_gbit = line["server_cpu_pct_transfer"] / (sum(moved) / 2 / 1000)
        rows.append([line.get("case"), line.get("rep"), line.get("duration_secs"), fmt(line.get("download_mbps"), 0),
                     fmt(line.get("upload_mbps"), 0), fmt(line.get("server_cpu_pct_transfer"), 1),
                     fmt(line.get("server_cpu_pct_run"), 1), fmt(per_gbit, 1),
                     fmt((line.get("server_vmhwm_kib") or 0) / MIB, 1)])
    cpu = values(runs, "server_cpu_pct_transfer")
    peaks = values(runs, "server_vmhwm_kib")
    if cpu:
        goals.append((f"Serving a 1 Gbit/s browser test: at most {BROWSER_CPU_PCT:.0f} % of one core (transfer phases)",
                      f"median {fmt(median(cpu), 1)} %, highest {fmt(max(cpu), 1)} %", median(cpu) <= BROWSER_CPU_PCT))
    if peaks:
        goals.append((f"Serving a 1 Gbit/s browser test: at most {BROWSER_RSS_MIB} MiB",
                      f"highest peak RSS {fmt(max(peaks) / MIB, 1)} MiB", max(peaks) <= BROWSER_RSS_MIB * MIB))
    return ["`tavrolin serve`, a fresh process for each page run on the 1 Gbit/s link: user + system time from "
            "/proc/PID/stat as per cent of one core, over the two transfer phases (download start to result) and over "
            "the whole run (click to stored run, the latency phase included); the per-Gbit/s column divides the transfer "
            "figure by the mean of the two rates reached; peak RSS is VmHWM after the run.", "",
            table(["Run", "Round", "Secs", "Page down", "Page up", "Server CPU, transfer (%)", "Server CPU, run (%)",
                   "Per Gbit/s moved (%)", "Peak RSS (MiB)"], rows)]


def browser_page(browser, goals):
    out = []
    size = select(browser, case="page-size")
    if size:
        line = size[-1]
        if line.get("error"):
            out.append(f"Page size: failed: `{line['error']}`")
        else:
            out.append(f"Page size: {line['files']} files of ui/dist-device, {line['bytes']} bytes, "
                       f"{line['gzip_bytes']} bytes with each file `gzip -9` (summed).")
            goals.append(("Device page at most 60 kB gzipped", f"{line['gzip_bytes'] / 1000:.1f} kB",
                          line["gzip_bytes"] <= BROWSER_PAGE_BYTES))
    default = select(browser, case="default-1gbit", tool="page")
    if default:
        line = default[-1]
        if line.get("error"):
            out.append(f"Default test: failed: `{line['error']}`")
        else:
            out.append(f"Default test ({line['duration_secs']} s per direction, nothing picked) on the 1 Gbit/s link: "
                       f"{fmt(line['wall_s'], 1)} s from the click on \"Start test\" to the run in "
                       f"`tavrolin.deviceRuns`.")
            goals.append(("Browser test: the default test finishes within 30 s", f"{fmt(line['wall_s'], 1)} s",
                          line["wall_s"] <= BROWSER_DEFAULT_WALL_S))
    return out


def browser_section(lines, goals):
    browser = select(lines, suite="browser")
    out = ["## 10. The browser test (device page)", ""]
    if not browser:
        return out + ["Not run (see the suite's log above)."]
    rounds = max(values(browser, "rep") or [1])
    secs = median(values(select(browser, tool="tavrolin"), "secs") or values(browser, "secs"))
    out += [f"Headless Chromium in the client namespace opens the page of `tavrolin serve` in the server namespace, "
            f"picks {fmt(secs, 0)} s per direction, clicks \"Start test\" and waits for the run in localStorage "
            f"(`bench/browser/drive-page.mjs`); beside it `tavrolin test -t {fmt(secs, 0)} -P 6` on the same link, "
            f"runs of the two interleaved, the order swapped every round; {rounds} round(s). tbf on both ends of a veth "
            "pair as in section 1. Figures in Mbit/s: median over the rounds (range); gap = page against `tavrolin "
            "test`. Machine busy: both cores together during each phase of the page's runs (Chromium, the server and "
            "everything else).", ""]
    out += browser_accuracy(browser, goals)
    out += [""] + browser_latency(browser, goals)
    cost = browser_cost(browser, goals)
    if cost:
        out += [""] + cost
    page = browser_page(browser, goals)
    if page:
        out += [""] + ["\n\n".join(page)]
    return out


def loopback_section(results_dir, name, title, command):
    """The loopback suites print their own tables; they are quoted as they stand."""
    out = [title, ""]
    path = os.path.join(results_dir, name)
    try:
        with open(path, encoding="utf-8", errors="replace") as text:
            body = text.read().rstrip()
    except OSError:
        return out + ["Not run."]
    return out + [f"Output of `{command}`:", "", "```", body or "(no output)", "```"]


def other_sections(lines):
    """Result lines of suites this generator has no dedicated section for, shown as they are."""
    known = {"memory", "metrics", "cpu", "loaded", "history", "linkcontext", "browser", "mesh", "admission", "both",
             "iperf3", "realtime",
             "meta", *SHAPED_SUITES}
    out = []
    for suite in sorted({line.get("suite") for line in lines if line.get("suite") not in known}):
        group = select(lines, suite=suite)
        keys = []
        for line in group:
            keys += [key for key in line if key not in keys and key != "suite"]
        out += ["", f"### Suite `{suite}`", "", table(keys, [[line.get(key, "") for key in keys] for line in group])]
    return out


def runs_section(lines, results_dir):
    meta = select(lines, suite="meta")
    out = ["## Commands", "", "Run with `make bench` (which calls `bench/run-all`). Suites, in order:", ""]
    rows = [[line.get("section"), f"`{line.get('command', '')}`", line.get("started", ""),
             f"{line.get('seconds', '?')} s", line.get("loadavg_start", ""), line.get("loadavg_end", ""),
             line.get("exit_status", "")] for line in meta]
    out.append(table(["Suite", "Command", "Started (UTC)", "Took", "Load before", "Load after", "Exit"], rows))
    for path in sorted(glob.glob(os.path.join(results_dir, "commands", "*.txt"))):
        with open(path, encoding="utf-8") as commands:
            out += ["", f"Commands of `{os.path.basename(path)[:-4]}`:", "", "```", commands.read().rstrip(), "```"]
    return out


def goals_section(goals):
    out = ["## Goals", ""]
    if not goals:
        return out + ["No goal could be checked (no figures)."]
    out.append(table(["Goal", "Measured", "Verdict"], [[text, measured, verdict(met)] for text, measured, met in goals]))
    return out


def render(results_dir, root):
    lines = read_lines(results_dir)
    goals = []
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    sections = [
        ["# Tavrolin benchmark results", "",
         f"Generated {now} by `make bench`; regenerate with `make bench` (settings: see Commands). "
         "The machine is shared: read ratios and medians, not single absolute figures."],
        ["## Machine", "", table(["", ""], machine_facts(root))],
        shaped_section(lines, goals),
        shaped_section(lines, goals, "shaped-ipv6"),
        loopback_section(results_dir, "loopback-throughput.txt", "## 2. Speed on loopback", "bench/throughput"),
        loopback_section(results_dir, "loopback-latency.txt", "## 3a. Latency on loopback", "bench/latency"),
        latency_section(lines, goals),
        memory_section(lines, goals),
        loaded_section(lines, goals),
        metrics_section(lines, goals),
        cpu_section(lines, goals),
        history_section(lines, goals),
        linkcontext_section(lines, goals),
        browser_section(lines, goals),
        mesh_section(lines, goals),
        admission_section(lines, goals),
        both_section(lines, goals),
        iperf3_section(lines, goals),
        realtime_section(lines, goals),
    ]
    others = other_sections(lines)
    if others:
        sections.append(["## Other results"] + others)
    sections.insert(2, goals_section(goals))
    sections.append(runs_section(lines, results_dir))
    return "\n\n".join("\n".join(section) for section in sections) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    results_dir, output = argv[1], argv[2]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    text = render(results_dir, root)
    with open(output, "w", encoding="utf-8") as report:
        report.write(text)
    print(f"report: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
