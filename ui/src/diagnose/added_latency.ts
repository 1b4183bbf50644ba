import type { LoadDirection, TestResult } from "../bridge/records";

export const LOAD_DIRECTIONS: readonly LoadDirection[] = ["upload", "download"];

/** Absent fields (a record from an older backend) count as not measured. */
type LoadFields = Partial<Pick<TestResult, "latency_median_ms" | "upload_loaded_p50_ms" | "download_loaded_p50_ms">>;

function finite(value: number | null | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/**
 * How much the link's own queue adds while it is full: the loaded median over the idle one, never
 * below zero (a loaded median a hair under the idle one is noise, not a faster link). Undefined
 * when either figure was not measured.
 */
export function added_latency_ms(
  loaded_p50_ms: number | null | undefined,
  idle_median_ms: number | null | undefined,
): number | undefined {
  if (!finite(loaded_p50_ms) || !finite(idle_median_ms)) return undefined;
  return Math.max(0, loaded_p50_ms - idle_median_ms);
}

export function direction_added_latency_ms(result: LoadFields, direction: LoadDirection): number | undefined {
  return added_latency_ms(result[`${direction}_loaded_p50_ms`], result.latency_median_ms);
}

/** The added latency of the direction that suffers more; the grade of the test follows that one. */
export function worst_added_latency_ms(result: LoadFields): number | undefined {
  const measured = LOAD_DIRECTIONS.map((direction) => direction_added_latency_ms(result, direction)).filter(
    (ms): ms is number => ms !== undefined,
  );
  return measured.length === 0 ? undefined : Math.max(...measured);
}
