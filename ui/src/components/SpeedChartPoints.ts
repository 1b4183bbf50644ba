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
