import { describe, expect, it } from "vitest";
import { renderStatic, textsOf } from "../results/renderStatic";
import LoadedLatencyLine from "./LoadedLatencyLine";
import TestRunning from "./TestRunning";

const REQUEST = {
  peer: { id: "manual:192.168.1.5:15201", name: "192.168.1.5", ip: "192.168.1.5", port: 15201, version: null, proto: 2 },
  duration: 30,
  streams: 1,
};

describe("TestRunning before the first event", () => {
  it("shows the target, the latency pill, 0.00 ms and the latency note", () => {
    const html = renderStatic(<TestRunning request={REQUEST} />);
    expect(textsOf(html, "test-target-name")).toEqual(["192.168.1.5"]);
    expect(textsOf(html, "test-target-address")).toEqual(["192.168.1.5:15201"]);
    expect(textsOf(html, "test-phase-pill")).toEqual(["◎ Latency"]);
    expect(html).toContain('data-phase="latency"');
    expect(textsOf(html, "test-live-value")).toEqual(["0.00"]);
    expect(textsOf(html, "test-live-unit")).toEqual(["ms"]);
    expect(textsOf(html, "test-note")).toEqual(["Measuring latency (20 pings)…"]);
    // Nothing fills the link yet, so there is no latency under load to speak of.
    expect(html).not.toContain("test-load");
  });
});

describe("LoadedLatencyLine", () => {
  it.each([
    ["en", { latest: 42.125, median: 30 }, ["Latency under load 42.13 ms · median 30.00 ms"]],
    ["de", { latest: 0.5, median: 0.25 }, ["Latenz unter Last 0.50 ms · Median 0.25 ms"]],
    ["en", undefined, ["Latency under load —"]],
  ] as const)("in %s shows %o", (language, summary, text) => {
    expect(textsOf(renderStatic(<LoadedLatencyLine summary={summary} />, language), "test-load")).toEqual(text);
  });
});
