import { GRADES, type TestResult } from "../../bridge/records";

export type SortField =
  | "timestamp"
  | "remote_name"
  | "remote_ip"
  | "upload_mbps"
  | "download_mbps"
  | "latency_avg_ms"
  | "duration_secs"
  | "load_grade"
  | "call_mos";

export interface SortOrder {
  field: SortField;
  ascending: boolean;
}

/** Newest first: RFC 3339 UTC timestamps sort by time when compared as text. */
export const INITIAL_SORT: SortOrder = { field: "timestamp", ascending: false };

/** The same header flips the direction; another header starts descending. */
export function nextSort(current: SortOrder, field: SortField): SortOrder {
  return field === current.field ? { field, ascending: !current.ascending } : { field, ascending: false };
}

/** Texts compare by code unit (case-sensitive), numbers numerically. */
function compareValues(a: unknown, b: unknown): number {
  const left = a as string | number;
  const right = b as string | number;
  return left < right ? -1 : left > right ? 1 : 0;
}

/**
 * The value a row sorts by; undefined when it has none. Grades sort by their rank, best first when
 * ascending (as text "A" would come before "A+").
 */
function sortValue(result: TestResult, field: SortField): unknown {
  if (field === "call_mos") return result.call_mos ?? undefined;
  if (field !== "load_grade") return result[field];
  const rank = GRADES.indexOf(result.load_grade as (typeof GRADES)[number]);
  return rank < 0 ? undefined : rank;
}

/** A sorted copy; rows with equal values keep the backend's order, rows without one come last. */
export function sortHistory(results: readonly TestResult[], order: SortOrder): TestResult[] {
  const direction = order.ascending ? 1 : -1;
  return [...results].sort((a, b) => {
    const left = sortValue(a, order.field);
    const right = sortValue(b, order.field);
    if (left === undefined || right === undefined) return Number(left === undefined) - Number(right === undefined);
    return direction * compareValues(left, right);
  });
}
