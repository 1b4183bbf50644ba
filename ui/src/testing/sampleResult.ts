import type { TestResult } from "../bridge/records";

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
    ...overrides,
  };
}
