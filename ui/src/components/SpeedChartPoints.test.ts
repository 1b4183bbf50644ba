import { describe, expect, it } from "vitest";
import { chartPoint, chartTime, summariseSeries } from "./SpeedChartPoints";

describe("chartTime", () => {
  it.each([
    [0, 0],
    [49, 0],
    [50, 0.1],
    [1049, 1],
    [1050, 1.1],
    [1250, 1.3],
    [2000, 2],
    [2049, 2],
    [29950, 30],
    [123456789, 123456.8],
  ])("%d ms → %d s", (elapsedMs, seconds) => {
    expect(chartTime(elapsedMs)).toBe(seconds);
  });

  it("shows whole seconds without a decimal", () => {
    expect(String(chartTime(2000))).toBe("2");
  });
});

describe("chartPoint", () => {
  it.each([
    [{ phase: "latency", elapsed_ms: 12, current_mbps: 0.42 }, { time: 0, latency: 0.42 }],
    [{ phase: "upload", elapsed_ms: 1050, current_mbps: 941.5 }, { time: 1.1, upload: 941.5 }],
    [{ phase: "download", elapsed_ms: 31250, current_mbps: 0 }, { time: 31.3, download: 0 }],
  ] as const)("%o carries only its own phase's value", (sample, point) => {
    expect(chartPoint(sample)).toStrictEqual(point);
  });
});

describe("summariseSeries", () => {
  it("counts, averages and peaks each drawn series, leaving latency points and empty series out", () => {
    const points = [
      { time: 0.1, latency: 0.4 },
      { time: 0.5, upload: 300 },
      { time: 1, upload: 500 },
      { time: 1.5, upload: 400 },
    ];
    expect(summariseSeries(points)).toEqual([{ series: "upload", count: 3, average: 400, peak: 500 }]);
    expect(summariseSeries([...points, { time: 0.5, download: 90 }]).map((s) => s.series)).toEqual([
      "upload",
      "download",
    ]);
    expect(summariseSeries([])).toEqual([]);
  });
});
