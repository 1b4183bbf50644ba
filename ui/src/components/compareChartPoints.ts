import type { StoredSamples } from "../bridge/records";
import { chartTime, isThroughputSample } from "./SpeedChartPoints";

/** The two runs of a comparison, older first. */
export const COMPARED = ["a", "b"] as const;
export type Compared = (typeof COMPARED)[number];

export type CompareSeriesKey = `${Compared}_${"upload" | "download"}`;

/** One sample of either run on the shared time axis; only its own run's phase carries a value. */
export type CompareChartPoint = { time: number } & Partial<Record<CompareSeriesKey, number>>;

/**
 * The throughput samples of both runs on one time axis (seconds since each test began), in time
 * order; at equal times run A's come first. A run stored without samples adds nothing.
 */
export function compareChartPoints(
  a: StoredSamples | null | undefined,
  b: StoredSamples | null | undefined,
): CompareChartPoint[] {
  const points: { point: CompareChartPoint; ms: number; order: number }[] = [];
  ([a, b] as const).forEach((samples, run) => {
    const throughput = samples && Array.isArray(samples.throughput) ? samples.throughput : [];
    // The comparison sets the one-way phases side by side; both directions at once are left out.
    for (const sample of throughput.filter(isThroughputSample)) {
      if (sample.phase !== "upload" && sample.phase !== "download") continue;
      const key: CompareSeriesKey = `${COMPARED[run]}_${sample.phase as "upload" | "download"}`;
      points.push({
        point: { time: chartTime(sample.elapsed_ms), [key]: sample.current_mbps },
        ms: sample.elapsed_ms,
        order: points.length,
      });
    }
  });
  return points.sort((x, y) => x.ms - y.ms || x.order - y.order).map(({ point }) => point);
}
