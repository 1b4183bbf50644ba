import type { SpeedSample } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";

/** One progress sample on the chart: its time in seconds and its value under the phase's name. */
export interface ChartPoint {
  time: number;
  upload?: number;
  download?: number;
  latency?: number;
}

/** Seconds with one decimal, halves away from zero, as a number so that 2.0 reads "2". */
export function chartTime(elapsedMs: number): number {
  return Number(formatFixed(elapsedMs / 1000, 1));
}

export function chartPoint(sample: SpeedSample): ChartPoint {
  return { time: chartTime(sample.elapsed_ms), [sample.phase]: sample.current_mbps };
}

export const CHART_SERIES = ["upload", "download"] as const;
export type ChartSeries = (typeof CHART_SERIES)[number];

export interface SeriesSummary {
  series: ChartSeries;
  count: number;
  average: number;
  peak: number;
}

/** Count, mean and highest value of each throughput series that has points, in drawing order. */
export function summariseSeries(points: readonly ChartPoint[]): SeriesSummary[] {
  return CHART_SERIES.flatMap((series) => {
    const values = points.map((point) => point[series]).filter((value): value is number => typeof value === "number");
    if (values.length === 0) return [];
    const total = values.reduce((sum, value) => sum + value, 0);
    return [{ series, count: values.length, average: total / values.length, peak: Math.max(...values) }];
  });
}
