import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { sampleResult } from "../../testing/sampleResult";
import { buildTrend, byTime, idleLatency, loadedLatency, referenceSetup, trendRows } from "./trend";

function run(id: string, hour: number, fields: Partial<TestResult> = {}): TestResult {
  const timestamp = `2026-03-01T${String(hour).padStart(2, "0")}:00:00+00:00`;
  return sampleResult({ id, timestamp, ...fields });
}

describe("referenceSetup", () => {
  it("is the setup most runs used", () => {
    const runs = [
      run("a", 1, { parallel_streams: 4, duration_secs: 30 }),
      run("b", 2),
      run("c", 3),
      run("d", 4, { parallel_streams: 4, duration_secs: 30 }),
      run("e", 5),
    ];
    expect(referenceSetup(runs)).toEqual({ streams: 1, duration: 15 });
  });

  it("takes the latest run's setup when setups tie, whatever the list order", () => {
    const runs = [run("late", 9, { duration_secs: 30 }), run("early", 1), run("mid", 5), run("b", 7, { duration_secs: 30 })];
    expect(referenceSetup(runs)).toEqual({ streams: 1, duration: 30 });
  });

  it("reads a record without a stream count as one stream; none for no runs", () => {
    const { parallel_streams: _streams, ...older } = run("old", 1);
    expect(referenceSetup([older as TestResult])).toEqual({ streams: 1, duration: 15 });
    expect(referenceSetup([])).toBeUndefined();
  });
});

describe("buildTrend", () => {
  const runs = [
    run("c", 3, { download_mbps: 700, upload_mbps: 650 }),
    run("a", 1, { download_mbps: 900, upload_mbps: 880 }),
    run("x", 2, { parallel_streams: 8, download_mbps: 2400 }),
    run("d", 4, { duration_secs: 60 }),
    run("b", 2, { download_mbps: 910 }),
    run("bad", 5, { timestamp: "not a date" }),
  ];
  const trend = buildTrend(runs);

  it("orders the runs oldest first and leaves out those without a readable time", () => {
    expect(trend.points.map((p) => p.id)).toEqual(["a", "x", "b", "c", "d"]);
  });

  it("marks the runs of another stream count or duration than the majority, and counts them", () => {
    expect(trend.reference).toEqual({ streams: 1, duration: 15 });
    expect(trend.points.filter((p) => p.marked).map((p) => p.id)).toEqual(["x", "d"]);
    expect(trend.markedCount).toBe(2);
  });

  it("keeps a marked run's figures apart from the joined line's", () => {
    const rows = trendRows(trend.points);
    const x = rows.find((row) => row.id === "x")!;
    expect(x.download).toBeUndefined();
    expect(x.download_marked).toBe(2400);
    const a = rows.find((row) => row.id === "a")!;
    expect(a.download).toBe(900);
    expect(a.upload).toBe(880);
    expect(a.download_marked).toBeUndefined();
    expect(a.time).toBe(Date.parse("2026-03-01T01:00:00+00:00"));
  });

  it("has no value for a latency that was not measured, so no point is drawn", () => {
    const rows = trendRows(buildTrend([run("a", 1)]).points);
    expect(rows[0].idle).toBe(0.5);
    expect("loaded" in rows[0]).toBe(false);
  });

  it("plots the call score of runs with the real-time probe and keeps their verdicts", () => {
    const points = buildTrend([
      run("a", 1),
      run("b", 2, { call_mos: 4.2, calls_verdict: "good", games_verdict: "fair" }),
    ]).points;
    const rows = trendRows(points);
    expect("mos" in rows[0]).toBe(false);
    expect(rows[1].mos).toBe(4.2);
    expect([points[1].calls, points[1].games]).toEqual(["good", "fair"]);
  });

  it("marks nothing when every run has the same setup", () => {
    expect(buildTrend([run("a", 1), run("b", 2)]).markedCount).toBe(0);
  });
});

describe("latency figures of the trend", () => {
  it("takes the idle median where measured, else the average ping", () => {
    expect(idleLatency(sampleResult({ latency_median_ms: 0.3, latency_avg_ms: 0.5 }))).toBe(0.3);
    expect(idleLatency(sampleResult({ latency_median_ms: null, latency_avg_ms: 0.5 }))).toBe(0.5);
  });

  it("takes the loaded median of the direction that suffers more", () => {
    expect(loadedLatency(sampleResult({ upload_loaded_p50_ms: 4, download_loaded_p50_ms: 12 }))).toBe(12);
    expect(loadedLatency(sampleResult({ upload_loaded_p50_ms: 4 }))).toBe(4);
    expect(loadedLatency(sampleResult())).toBeNull();
  });
});

describe("byTime", () => {
  it("keeps the given order for equal times", () => {
    const same = "2026-03-01T01:00:00+00:00";
    const runs = [run("b", 1, { timestamp: same }), run("a", 1, { timestamp: same })];
    expect(byTime(runs).map((r) => r.id)).toEqual(["b", "a"]);
  });
});
