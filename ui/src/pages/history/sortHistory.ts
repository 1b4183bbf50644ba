import type { TestResult } from "../../bridge/records";

export type SortField =
  | "timestamp"
  | "remote_name"
  | "remote_ip"
  | "upload_mbps"
  | "download_mbps"
  | "latency_avg_ms"
  | "duration_secs";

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

/** A sorted copy; rows with equal values keep the backend's order. */
export function sortHistory(results: readonly TestResult[], order: SortOrder): TestResult[] {
  const direction = order.ascending ? 1 : -1;
  return [...results].sort((a, b) => direction * compareValues(a[order.field], b[order.field]));
}
