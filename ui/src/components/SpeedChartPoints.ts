import type { SpeedSample, StoredSamples } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";

/** One progress sample on the chart: its time in seconds and its value under the phase's name. */
export interface ChartPoint {
  time: number;
  upload?: number;
  download?: number;
  both_upload?: number;
  both_download?: number;
  latency?: number;
}

/** Seconds with one decimal, halves away from zero, as a number so that 2.0 reads "2". */
export function chartTime(elapsedMs: number): number {
  return Number(formatFixed(elapsedMs / 1000, 1));
}

export function chartPoint(sample: SpeedSample): ChartPoint {
  return { time: chartTime(sample.elapsed_ms), [sample.phase]: sample.current_mbps };
}

export const CHART_SERIES = ["upload", "download", "both_upload", "both_download"] as const;
/** Always in the table of samples; the series of both directions at once only when they ran. */
export const ONE_WAY_SERIES: readonly ChartSeries[] = ["upload", "download"];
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

/** A stored throughput sample the chart can draw: a throughput phase and finite figures. */
export function isThroughputSample(sample: unknown): sample is SpeedSample {
  if (typeof sample !== "object" || sample === null) return false;
  const { phase, elapsed_ms, current_mbps } = sample as Partial<SpeedSample>;
  return (
    typeof phase === "string" &&
    (CHART_SERIES as readonly string[]).includes(phase) &&
    typeof elapsed_ms === "number" &&
    Number.isFinite(elapsed_ms) &&
    typeof current_mbps === "number" &&
    Number.isFinite(current_mbps)
  );
}

/**
 * The chart of a stored run, drawn as the live one was: its throughput samples in time order
 * (equal times keep the stored order). Undefined when the run was stored without samples.
 */
export function storedChartPoints(samples: StoredSamples | null | undefined): ChartPoint[] | undefined {
  if (!samples || !Array.isArray(samples.throughput)) return undefined;
  return samples.throughput
    .filter(isThroughputSample)
    .map((sample, order) => ({ sample, order }))
    .sort((a, b) => a.sample.elapsed_ms - b.sample.elapsed_ms || a.order - b.order)
    .map(({ sample }) => chartPoint(sample));
}
