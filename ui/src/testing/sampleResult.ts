import type { TestResult } from "../bridge/records";

/** The under-load figures of a result measured before they existed: every one null. */
export const NO_LOAD_FIGURES = {
  latency_median_ms: null,
  upload_loaded_samples: null,
  upload_loaded_p50_ms: null,
  upload_loaded_p90_ms: null,
  upload_loaded_p99_ms: null,
  upload_loaded_loss_pct: null,
  upload_grade: null,
  download_loaded_samples: null,
  download_loaded_p50_ms: null,
  download_loaded_p90_ms: null,
  download_loaded_p99_ms: null,
  download_loaded_loss_pct: null,
  download_grade: null,
  load_grade: null,
} satisfies Partial<TestResult>;

// A quiet wired gigabit result that no diagnosis rule fires on; tests override what they study.
export function sampleResult(overrides: Partial<TestResult> = {}): TestResult {
  return {
    id: "current",
    timestamp: "2026-03-01T12:00:00+00:00",
    remote_name: "nas",
    remote_ip: "192.168.1.5",
    upload_mbps: 900,
    download_mbps: 900,
    duration_secs: 15,
    latency_min_ms: 0.2,
    latency_avg_ms: 0.5,
    latency_max_ms: 0.9,
    latency_jitter_ms: 0.1,
    latency_loss_pct: 0,
    parallel_streams: 1,
    ...NO_LOAD_FIGURES,
    ...overrides,
  };
}
