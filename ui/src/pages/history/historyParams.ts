import { INITIAL_SORT, type SortField, type SortOrder } from "./sortHistory";

const SORT_FIELDS: readonly SortField[] = [
  "timestamp",
  "remote_name",
  "remote_ip",
  "upload_mbps",
  "download_mbps",
  "latency_avg_ms",
  "duration_secs",
  "load_grade",
];

/** The History page keeps its sorting in its address, so that the way back finds it as it was. */
export function sortFromParams(params: URLSearchParams): SortOrder {
  const field = params.get("sort") as SortField | null;
  if (field === null || !SORT_FIELDS.includes(field)) return INITIAL_SORT;
  return { field, ascending: params.get("dir") === "asc" };
}

export function withSortParams(params: URLSearchParams, order: SortOrder): URLSearchParams {
  const next = new URLSearchParams(params);
  next.set("sort", order.field);
  next.set("dir", order.ascending ? "asc" : "desc");
  return next;
}
