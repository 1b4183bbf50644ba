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
