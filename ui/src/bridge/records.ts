/** The records that cross between backend and interface, keyed as the backend writes them. */

export interface Peer {
  id: string;
  name: string;
  ip: string;
  port: number;
  version: string | null;
  proto: number | null;
}

export interface PeerCaps {
  proto: number;
  caps: string[];
}

export interface TestResult {
  id: string;
  timestamp: string;
  remote_name: string;
  remote_ip: string;
  upload_mbps: number;
  download_mbps: number;
  duration_secs: number;
  latency_min_ms: number;
  latency_avg_ms: number;
  latency_max_ms: number;
  latency_jitter_ms: number;
  latency_loss_pct: number;
  parallel_streams: number;
  latency_median_ms: number | null;
  upload_loaded_samples: number | null;
  upload_loaded_p50_ms: number | null;
  upload_loaded_p90_ms: number | null;
  upload_loaded_p99_ms: number | null;
  upload_loaded_loss_pct: number | null;
  upload_grade: Grade | null;
  download_loaded_samples: number | null;
  download_loaded_p50_ms: number | null;
  download_loaded_p90_ms: number | null;
  download_loaded_p99_ms: number | null;
  download_loaded_loss_pct: number | null;
  download_grade: Grade | null;
  load_grade: Grade | null;
}

/** Responsiveness grades from best to worst, as the backend writes them. */
export const GRADES = ["A+", "A", "B", "C", "D", "F"] as const;
export type Grade = (typeof GRADES)[number];

/** The two directions whose latency is measured while they fill the link. */
export type LoadDirection = "upload" | "download";

/** The JavaScript type name of a record value, for checking what really arrives. */
type JsTypeName<T> = [T] extends [string]
  ? "string"
  : [T] extends [number]
    ? "number"
    : [T] extends [string | null]
      ? "string | null"
      : [T] extends [number | null]
        ? "number | null"
        : never;

/**
 * Every key of `TestResult` in the backend's order, with the type its value has. Written out by
 * hand like the interface above; the `satisfies` makes the compiler refuse a key missing from
 * it, one too many, or a wrong type name, so the two cannot drift apart.
 */
export const TEST_RESULT_VALUE_TYPES = {
  id: "string",
  timestamp: "string",
  remote_name: "string",
  remote_ip: "string",
  upload_mbps: "number",
  download_mbps: "number",
  duration_secs: "number",
  latency_min_ms: "number",
  latency_avg_ms: "number",
  latency_max_ms: "number",
  latency_jitter_ms: "number",
  latency_loss_pct: "number",
  parallel_streams: "number",
  latency_median_ms: "number | null",
  upload_loaded_samples: "number | null",
  upload_loaded_p50_ms: "number | null",
  upload_loaded_p90_ms: "number | null",
  upload_loaded_p99_ms: "number | null",
  upload_loaded_loss_pct: "number | null",
  upload_grade: "string | null",
  download_loaded_samples: "number | null",
  download_loaded_p50_ms: "number | null",
  download_loaded_p90_ms: "number | null",
  download_loaded_p99_ms: "number | null",
  download_loaded_loss_pct: "number | null",
  download_grade: "string | null",
  load_grade: "string | null",
} as const satisfies { [K in keyof TestResult]-?: JsTypeName<TestResult[K]> };

export const TEST_RESULT_KEYS = Object.keys(TEST_RESULT_VALUE_TYPES) as (keyof TestResult)[];

/** Whether a value that arrived fits the type name declared for its key ("number | null" takes both). */
export function fitsDeclaredType(declared: string, value: unknown): boolean {
  return declared.split(" | ").includes(value === null ? "null" : typeof value);
}

export type TestPhase = "latency" | "upload" | "download";

export interface SpeedSample {
  phase: TestPhase;
  elapsed_ms: number;
  current_mbps: number;
}

/** The payload of `test-loaded-latency`: one round trip measured while a direction fills the link. */
export interface LoadedLatencySample {
  phase: TestPhase;
  elapsed_ms: number;
  rtt_ms: number;
}

/** The navigation state the Home page hands to the Test page. */
export interface TestNavigationState {
  peer: Peer;
  duration: number;
  streams: number;
}

/**
 * What the backend kept of a run's live events, on the test's time axis (download continuing
 * after upload): the `test-progress` samples of both throughput phases and the round trips of
 * `test-loaded-latency`.
 */
export interface StoredSamples {
  throughput: SpeedSample[];
  loaded: LoadedLatencySample[];
}

/**
 * The answer of `get_run`: a stored result with its samples, which are null for a run stored
 * before samples were kept. A missing id fails with "No stored run {id}".
 */
export interface StoredRun {
  result: TestResult;
  samples: StoredSamples | null;
}

/** Why peer discovery cannot run: no mDNS responder (avahi-daemon) runs, or it failed otherwise. */
export type DiscoveryUnavailableReason = "no-responder" | "failed";

/** The answer of `get_discovery_status` and the payload of the `discovery-status` event. */
export type DiscoveryStatus =
  | { available: true }
  | { available: false; reason: DiscoveryUnavailableReason; detail: string };

/** The answer of `get_browser_test` and `set_browser_test`: whether other devices may test this computer, and where. */
export interface BrowserTestStatus {
  enabled: boolean;
  urls: string[];
}
