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
  // What each end's link and each direction's TCP saw. A record from an older backend lacks these
  // keys, and one of a run whose peer could not say (an older copy) holds null for that side.
  local_link_kind?: LinkKind | null;
  local_link_mbps?: number | null;
  peer_link_kind?: LinkKind | null;
  peer_link_mbps?: number | null;
  link_ceiling_mbps?: number | null;
  upload_retrans_pct?: number | null;
  download_retrans_pct?: number | null;
  local_link_mtu?: number | null;
  local_link_duplex?: Duplex | null;
  local_link_common_mbps?: number | null;
  local_link_supported_mbps?: number | null;
  local_link_crc_errors?: number | null;
  local_link_collisions?: number | null;
  local_link_carrier_changes?: number | null;
  local_wifi_freq_mhz?: number | null;
  local_wifi_width_mhz?: number | null;
  local_wifi_signal_dbm?: number | null;
  local_wifi_tx_mbps?: number | null;
  local_wifi_rx_mbps?: number | null;
  peer_link_mtu?: number | null;
  peer_link_duplex?: Duplex | null;
  peer_link_common_mbps?: number | null;
  peer_link_supported_mbps?: number | null;
  peer_link_crc_errors?: number | null;
  peer_link_collisions?: number | null;
  peer_link_carrier_changes?: number | null;
  peer_wifi_freq_mhz?: number | null;
  peer_wifi_width_mhz?: number | null;
  peer_wifi_signal_dbm?: number | null;
  peer_wifi_tx_mbps?: number | null;
  peer_wifi_rx_mbps?: number | null;
  upload_rtt_ms?: number | null;
  upload_min_rtt_ms?: number | null;
  upload_rwnd_limited_pct?: number | null;
  upload_sndbuf_limited_pct?: number | null;
  download_rtt_ms?: number | null;
  download_min_rtt_ms?: number | null;
  download_rwnd_limited_pct?: number | null;
  download_sndbuf_limited_pct?: number | null;
  upload_ceiling_pct?: number | null;
  download_ceiling_pct?: number | null;
  both_upload_mbps?: number | null;
  both_download_mbps?: number | null;
  both_sum_mbps?: number | null;
  both_upload_share_pct?: number | null;
  both_download_share_pct?: number | null;
  both_loaded_samples?: number | null;
  both_loaded_p50_ms?: number | null;
  both_loaded_p90_ms?: number | null;
  both_loaded_p99_ms?: number | null;
  both_loaded_loss_pct?: number | null;
  both_grade?: Grade | null;
  both_note?: string | null;
  rpm_idle?: number | null;
  rpm_loaded?: number | null;
  upload_rpm?: number | null;
  download_rpm?: number | null;
  both_rpm?: number | null;
  rpm_method?: string | null;
  realtime_profile?: RealtimeProfile | null;
  realtime_upload_loss_pct?: number | null;
  realtime_download_loss_pct?: number | null;
  realtime_upload_max_burst?: number | null;
  realtime_download_max_burst?: number | null;
  realtime_upload_jitter_ms?: number | null;
  realtime_download_jitter_ms?: number | null;
  realtime_upload_pdv_p95_ms?: number | null;
  realtime_download_pdv_p95_ms?: number | null;
  call_mos?: number | null;
  calls_verdict?: Verdict | null;
  games_verdict?: Verdict | null;
  realtime_idle_call_mos?: number | null;
  realtime_loaded_call_mos?: number | null;
  /** Every figure per period and direction, as JSON text: see `realtimePeriods`. */
  realtime_periods?: string | null;
  /** What the far end was; absent in records from before iperf3 servers could be tested. */
  peer_kind?: PeerKind;
  /** Where the latency figures came from; "tcp_info" gives no grade. */
  latency_source?: LatencySource;
  udp_rate_mbps?: number | null;
  udp_mbps?: number | null;
  udp_loss_pct?: number | null;
  udp_jitter_ms?: number | null;
  udp_out_of_order?: number | null;
}

/** A Tavrolin peer, or an iperf3 server tested in its own protocol. */
export type PeerKind = "tavrolin" | "iperf3";

/** Pings of a Tavrolin peer, ICMP echo, or TCP's own round trips of the test's streams. */
export type LatencySource = "tavrolin" | "icmp" | "tcp_info";

/** What kind of link a test's socket used at one end, as the backend names it. */
export const LINK_KINDS = ["wired", "wireless", "virtual", "loopback", "unknown"] as const;
export type LinkKind = (typeof LINK_KINDS)[number];

export type Duplex = "full" | "half";

/** The end running the test, and the one it tests against. */
export type LinkSide = "local" | "peer";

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
 * it, one too many, or a wrong type name, so the two cannot drift apart. A key that older records
 * lack is still sent by this backend, so it is listed like the others.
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
  local_link_kind: "string | null",
  local_link_mbps: "number | null",
  peer_link_kind: "string | null",
  peer_link_mbps: "number | null",
  link_ceiling_mbps: "number | null",
  upload_retrans_pct: "number | null",
  download_retrans_pct: "number | null",
  local_link_mtu: "number | null",
  local_link_duplex: "string | null",
  local_link_common_mbps: "number | null",
  local_link_supported_mbps: "number | null",
  local_link_crc_errors: "number | null",
  local_link_collisions: "number | null",
  local_link_carrier_changes: "number | null",
  local_wifi_freq_mhz: "number | null",
  local_wifi_width_mhz: "number | null",
  local_wifi_signal_dbm: "number | null",
  local_wifi_tx_mbps: "number | null",
  local_wifi_rx_mbps: "number | null",
  peer_link_mtu: "number | null",
  peer_link_duplex: "string | null",
  peer_link_common_mbps: "number | null",
  peer_link_supported_mbps: "number | null",
  peer_link_crc_errors: "number | null",
  peer_link_collisions: "number | null",
  peer_link_carrier_changes: "number | null",
  peer_wifi_freq_mhz: "number | null",
  peer_wifi_width_mhz: "number | null",
  peer_wifi_signal_dbm: "number | null",
  peer_wifi_tx_mbps: "number | null",
  peer_wifi_rx_mbps: "number | null",
  upload_rtt_ms: "number | null",
  upload_min_rtt_ms: "number | null",
  upload_rwnd_limited_pct: "number | null",
  upload_sndbuf_limited_pct: "number | null",
  download_rtt_ms: "number | null",
  download_min_rtt_ms: "number | null",
  download_rwnd_limited_pct: "number | null",
  download_sndbuf_limited_pct: "number | null",
  upload_ceiling_pct: "number | null",
  download_ceiling_pct: "number | null",
  both_upload_mbps: "number | null",
  both_download_mbps: "number | null",
  both_sum_mbps: "number | null",
  both_upload_share_pct: "number | null",
  both_download_share_pct: "number | null",
  both_loaded_samples: "number | null",
  both_loaded_p50_ms: "number | null",
  both_loaded_p90_ms: "number | null",
  both_loaded_p99_ms: "number | null",
  both_loaded_loss_pct: "number | null",
  both_grade: "string | null",
  both_note: "string | null",
  rpm_idle: "number | null",
  rpm_loaded: "number | null",
  upload_rpm: "number | null",
  download_rpm: "number | null",
  both_rpm: "number | null",
  rpm_method: "string | null",
  realtime_profile: "string | null",
  realtime_upload_loss_pct: "number | null",
  realtime_download_loss_pct: "number | null",
  realtime_upload_max_burst: "number | null",
  realtime_download_max_burst: "number | null",
  realtime_upload_jitter_ms: "number | null",
  realtime_download_jitter_ms: "number | null",
  realtime_upload_pdv_p95_ms: "number | null",
  realtime_download_pdv_p95_ms: "number | null",
  call_mos: "number | null",
  calls_verdict: "string | null",
  games_verdict: "string | null",
  realtime_idle_call_mos: "number | null",
  realtime_loaded_call_mos: "number | null",
  realtime_periods: "string | null",
  peer_kind: "string",
  latency_source: "string",
  udp_rate_mbps: "number | null",
  udp_mbps: "number | null",
  udp_loss_pct: "number | null",
  udp_jitter_ms: "number | null",
  udp_out_of_order: "number | null",
} as const satisfies { [K in keyof TestResult]-?: JsTypeName<Exclude<TestResult[K], undefined>> };

export const TEST_RESULT_KEYS = Object.keys(TEST_RESULT_VALUE_TYPES) as (keyof TestResult)[];

/** Whether a value that arrived fits the type name declared for its key ("number | null" takes both). */
export function fitsDeclaredType(declared: string, value: unknown): boolean {
  return declared.split(" | ").includes(value === null ? "null" : typeof value);
}

/** The real-time probe's traffic: a voice call's stream, or a game's 64 Hz updates. */
export type RealtimeProfile = "call" | "game";
/** What the real-time probe says of calls and of games. */
export type Verdict = "good" | "fair" | "poor";

/** "both" is the optional third phase: both directions at once, after the download. */
export type TestPhase = "latency" | "upload" | "download" | "both";

/** The two series of rates the both-directions phase sends, one per direction. */
export type BothSeries = "both_upload" | "both_download";

export interface SpeedSample {
  phase: TestPhase | BothSeries;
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
  /** Also run both directions at once; absent means no. */
  both?: boolean;
  /** The real-time probe's traffic; absent means a call's. */
  realtime?: RealtimeProfile;
  /** An iperf3 server typed as iperf3://HOST[:PORT]; absent means a Tavrolin peer. */
  peerKind?: PeerKind;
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

/** The answer of `get_iperf3` and `set_iperf3`: whether iperf3 clients get answers. */
export interface Iperf3Status {
  enabled: boolean;
}

/** The answer of `get_browser_test` and `set_browser_test`: whether other devices may test this computer, and where. */
export interface BrowserTestStatus {
  enabled: boolean;
  urls: string[];
}
