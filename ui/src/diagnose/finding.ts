import type { LinkSide, LoadDirection } from "../bridge/records";

export type FindingLevel = "error" | "warning" | "info";

/** Every finding the rules can give, in rule order; each has a title, a detail and fixes per family. */
export const FINDING_CODES = [
  "asymmetric_speed_wifi",
  "asymmetric_speed",
  "latency_high",
  "latency_elevated",
  "jitter_high",
  "jitter_elevated",
  "bufferbloat",
  "possible_100m",
  "speed_degradation",
  "high_connection_count",
  "link_at_ceiling",
  "link_below_advertised",
  "port_offers_less",
  "half_duplex",
  "link_errors",
  "wifi_weak_signal",
  "wifi_at_limit",
  "wifi_contention",
  "path_loss",
  "path_loss_note",
  "receive_window_limited",
  "send_buffer_limited",
  "mtu_mismatch",
  "both_upload_collapse",
  "both_download_collapse",
  "realtime_one_way_loss",
  "realtime_loss_bursts",
  "realtime_jitter_under_load",
] as const;
export type FindingCode = (typeof FINDING_CODES)[number];

/** What a finding is about when the same rule can speak of either end or either direction. */
export type FindingSubject = LinkSide | LoadDirection;
export const FINDING_SUBJECTS: readonly FindingSubject[] = ["local", "peer", "upload", "download"];

export interface Finding {
  code: FindingCode;
  level: FindingLevel;
  /** Absent for a finding about the whole run. */
  subject?: FindingSubject;
  params: Record<string, number | string>;
}

export const LEVEL_RANK: Record<FindingLevel, number> = { error: 0, warning: 1, info: 2 };
