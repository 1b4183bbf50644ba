import { describe, expect, it } from "vitest";
import type { SpeedSample } from "../bridge/records";
import { compareChartPoints } from "./compareChartPoints";
import { chartPoint, chartTime, storedChartPoints, summariseSeries } from "./SpeedChartPoints";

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

describe("storedChartPoints", () => {
  it("is undefined for a run stored before samples were kept", () => {
    expect(storedChartPoints(null)).toBeUndefined();
    expect(storedChartPoints(undefined)).toBeUndefined();
  });

  it("draws the stored throughput as the live chart did, in time order, download after upload", () => {
    const points = storedChartPoints({
      throughput: [
        { phase: "upload", elapsed_ms: 250, current_mbps: 900.04 },
        { phase: "upload", elapsed_ms: 500, current_mbps: 910 },
        { phase: "download", elapsed_ms: 2250, current_mbps: 930 },
        // stored out of order: the time decides
        { phase: "download", elapsed_ms: 2000, current_mbps: 0 },
      ],
      loaded: [{ phase: "upload", elapsed_ms: 300, rtt_ms: 1.5 }],
    });
    expect(points).toStrictEqual([
      { time: 0.3, upload: 900.04 },
      { time: 0.5, upload: 910 },
      { time: 2, download: 0 },
      { time: 2.3, download: 930 },
    ]);
  });

  it("leaves out what no throughput sample is", () => {
    const throughput = [
      { phase: "latency", elapsed_ms: 0, current_mbps: 0.4 },
      { phase: "upload", elapsed_ms: Number.NaN, current_mbps: 1 },
      { phase: "upload", elapsed_ms: 100, current_mbps: null },
      null,
      { phase: "download", elapsed_ms: 100, current_mbps: 5 },
    ] as unknown as SpeedSample[];
    expect(storedChartPoints({ throughput, loaded: [] })).toStrictEqual([{ time: 0.1, download: 5 }]);
  });

  it("has an empty chart for samples without throughput", () => {
    expect(storedChartPoints({ throughput: [], loaded: [] })).toEqual([]);
  });
});

describe("compareChartPoints", () => {
  const samples = (...rows: [string, number, number][]) => ({
    throughput: rows.map(([phase, elapsed_ms, current_mbps]) => ({ phase, elapsed_ms, current_mbps })) as SpeedSample[],
    loaded: [],
  });

  it("puts both runs on one time axis, each value under its run and phase, A first at equal times", () => {
    const a = samples(["upload", 500, 100], ["download", 1500, 110]);
    const b = samples(["upload", 250, 200], ["upload", 500, 210], ["download", 1000, 220]);
    expect(compareChartPoints(a, b)).toStrictEqual([
      { time: 0.3, b_upload: 200 },
      { time: 0.5, a_upload: 100 },
      { time: 0.5, b_upload: 210 },
      { time: 1, b_download: 220 },
      { time: 1.5, a_download: 110 },
    ]);
  });

  it("draws only the run that has samples", () => {
    expect(compareChartPoints(null, samples(["download", 100, 5]))).toStrictEqual([{ time: 0.1, b_download: 5 }]);
    expect(compareChartPoints(null, undefined)).toEqual([]);
  });
});
