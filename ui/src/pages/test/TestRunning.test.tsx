import { describe, expect, it } from "vitest";
import { renderStatic, textsOf } from "../results/renderStatic";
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
  });
});
