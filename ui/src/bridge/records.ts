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
}

/** The JavaScript type name of a record value, for checking what really arrives. */
type JsTypeName<T> = [T] extends [string] ? "string" : [T] extends [number] ? "number" : never;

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
} as const satisfies { [K in keyof TestResult]-?: JsTypeName<TestResult[K]> };

export const TEST_RESULT_KEYS = Object.keys(TEST_RESULT_VALUE_TYPES) as (keyof TestResult)[];

export type TestPhase = "latency" | "upload" | "download";

export interface SpeedSample {
  phase: TestPhase;
  elapsed_ms: number;
  current_mbps: number;
}

/** The navigation state the Home page hands to the Test page. */
export interface TestNavigationState {
  peer: Peer;
  duration: number;
  streams: number;
}
