import type { RunResult } from "../run/result";

/** A finished run as the computer sends it, for tests. */
export const RESULT: RunResult = {
  server_name: "nas",
  download_mbps: 94.12,
  upload_mbps: 93.5,
  latency_median_ms: 0.42,
  latency_jitter_ms: 0.05,
  download_loaded_p50_ms: 12.5,
  upload_loaded_p50_ms: null,
  download_grade: "B",
  upload_grade: null,
  load_grade: "B",
  duration_secs: 10,
  streams: 6,
  data_bytes: 240_000_000,
};
