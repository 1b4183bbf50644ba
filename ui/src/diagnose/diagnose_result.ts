import type { TestResult } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";
import { worst_added_latency_ms } from "./added_latency";
import { LEVEL_RANK, type Finding, type FindingLevel } from "./finding";
import { both_findings, type BothFields } from "./both_findings";
import { realtime_findings, type RealtimeFields } from "./realtime_findings";
import { link_findings } from "./link_findings";
import { known, type LinkFields } from "./link_figures";

export type { Finding, FindingCode, FindingLevel, FindingSubject } from "./finding";
export { LEVEL_RANK };

type ResultFields = Pick<
  TestResult,
  "id" | "remote_ip" | "upload_mbps" | "download_mbps" | "latency_avg_ms" | "latency_jitter_ms"
> &
  Partial<LoadFields> &
  LinkFields &
  BothFields &
  RealtimeFields;
type LoadFields = Pick<
  TestResult,
  "latency_median_ms" | "upload_loaded_p50_ms" | "download_loaded_p50_ms" | "load_grade"
>;
type HistoryFields = Pick<TestResult, "id" | "remote_ip" | "timestamp" | "upload_mbps" | "download_mbps">;

/** The figures the rules work on: an absent or non-finite one means nothing can be judged. */
interface Figures {
  upload: number;
  download: number;
  latency: number;
  jitter: number;
}

const BASELINE_WINDOW = 5;
const BASELINE_MIN_ENTRIES = 3;

/** Whole percent; halves go up, as the texts of the findings expect. */
function percent(fraction: number): number {
  return Math.round(fraction * 100);
}

/** null travels as "no value" through JSON and counts as 0; undefined or non-finite stops the engine. */
function read_figure(value: number | null | undefined): number | undefined {
  if (value === null) return 0;
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  return value;
}

function read_figures(result: ResultFields): Figures | undefined {
  const upload = read_figure(result.upload_mbps);
  const download = read_figure(result.download_mbps);
  const latency = read_figure(result.latency_avg_ms);
  const jitter = read_figure(result.latency_jitter_ms);
  if (upload === undefined || download === undefined || latency === undefined || jitter === undefined) {
    return undefined;
  }
  return { upload, download, latency, jitter };
}

function asymmetry_finding({ upload, download, latency }: Figures): Finding | undefined {
  if (!(upload > 0 && download > 0)) return undefined;
  const ratio = upload / download;
  const wireless_like = latency > 3;
  const threshold = wireless_like ? 0.5 : 0.65;
  if (!(ratio < threshold)) return undefined;
  const error_below = wireless_like ? 0.35 : 0.45;
  return {
    code: wireless_like ? "asymmetric_speed_wifi" : "asymmetric_speed",
    level: ratio < error_below ? "error" : "warning",
    params: { pct: percent(1 - ratio) },
  };
}

function latency_finding({ latency }: Figures): Finding | undefined {
  const params = { ms: formatFixed(latency, 1) };
  if (latency > 20) return { code: "latency_high", level: "error", params };
  if (latency > 5) return { code: "latency_elevated", level: "warning", params };
  return undefined;
}

function jitter_finding({ jitter }: Figures): Finding | undefined {
  const params = { ms: formatFixed(jitter, 1) };
  if (jitter > 5) return { code: "jitter_high", level: "error", params };
  if (jitter > 1) return { code: "jitter_elevated", level: "warning", params };
  return undefined;
}

/** The backend grades the test; only the grades that hurt a call become a finding. */
const BUFFERBLOAT_LEVEL = new Map<unknown, FindingLevel>([
  ["C", "warning"],
  ["D", "error"],
  ["F", "error"],
]);

function bufferbloat_finding(result: Partial<LoadFields>): Finding | undefined {
  const level = BUFFERBLOAT_LEVEL.get(result.load_grade);
  const ms = worst_added_latency_ms(result);
  // A grade without the figures it came from would leave the texts with a hole in them.
  if (level === undefined || ms === undefined) return undefined;
  return { code: "bufferbloat", level, params: { ms: formatFixed(ms, 1), grade: result.load_grade! } };
}

/** A guess from throughput alone, made only while the links' own speeds are not known. */
function slow_link_finding({ upload, download }: Figures, result: LinkFields): Finding | undefined {
  if (known(result.local_link_mbps) && known(result.peer_link_mbps)) return undefined;
  if (!(upload > 0 && download > 0 && upload < 150 && download < 150)) return undefined;
  return { code: "possible_100m", level: "info", params: { mbps: formatFixed(Math.max(upload, download), 0) } };
}

function time_of(entry: HistoryFields): number {
  const time = Date.parse(entry.timestamp);
  // An unreadable timestamp sorts as the oldest rather than poisoning the order.
  return Number.isNaN(time) ? -Infinity : time;
}

function mean(values: number[]): number {
  return values.reduce((sum, value) => sum + value, 0) / values.length;
}

/** The recent results against the same peer that a baseline is built from, newest first. */
export function baseline_entries(result: ResultFields, history: readonly HistoryFields[]): HistoryFields[] {
  return history
    .filter((entry) => entry.remote_ip === result.remote_ip && entry.id !== result.id)
    .sort((a, b) => time_of(b) - time_of(a))
    .slice(0, BASELINE_WINDOW)
    .filter((entry) => entry.upload_mbps > 0 && entry.download_mbps > 0);
}

function degradation_finding(
  { upload, download }: Figures,
  result: ResultFields,
  history: readonly HistoryFields[],
): Finding | undefined {
  const entries = baseline_entries(result, history);
  if (entries.length < BASELINE_MIN_ENTRIES) return undefined;
  const baseline_upload = mean(entries.map((entry) => entry.upload_mbps));
  const baseline_download = mean(entries.map((entry) => entry.download_mbps));
  const share = Math.min(upload / baseline_upload, download / baseline_download);
  if (!(share < 0.75)) return undefined;
  return {
    code: "speed_degradation",
    level: share < 0.5 ? "error" : "warning",
    params: {
      pct: percent(1 - share),
      baseline_upload: formatFixed(baseline_upload, 0),
      baseline_download: formatFixed(baseline_download, 0),
    },
  };
}

function connection_finding(count: number): Finding | undefined {
  if (count > 2000) return { code: "high_connection_count", level: "error", params: { count } };
  if (count > 500) return { code: "high_connection_count", level: "warning", params: { count } };
  return undefined;
}

/** Likely network problems of one result, most severe first; equal levels keep rule order. */
export function diagnose_result(
  result: ResultFields,
  history: readonly HistoryFields[] = [],
  connection_count = 0,
): Finding[] {
  const figures = read_figures(result);
  if (figures === undefined) return [];
  const findings = [
    asymmetry_finding(figures),
    latency_finding(figures),
    jitter_finding(figures),
    bufferbloat_finding(result),
    slow_link_finding(figures, result),
    degradation_finding(figures, result, history),
    connection_finding(connection_count),
    ...link_findings(result),
    ...both_findings(result),
    ...realtime_findings(result),
  ].filter((finding): finding is Finding => finding !== undefined);
  // Array.prototype.sort is stable, which keeps rule order inside a level.
  return findings.sort((a, b) => LEVEL_RANK[a.level] - LEVEL_RANK[b.level]);
}
