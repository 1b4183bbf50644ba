import type { LoadDirection, TestResult, Verdict } from "../bridge/records";

/** The verdict words are built from the value, so every one is listed for the catalogue. */
export const VERDICT_KEYS: Record<Verdict, string> = {
  good: "results.verdict_good",
  fair: "results.verdict_fair",
  poor: "results.verdict_poor",
};

/** The real-time probe's periods, in the order a test runs them. */
export const REALTIME_PERIODS = ["idle", "upload", "download", "both"] as const;
export type RealtimePeriod = (typeof REALTIME_PERIODS)[number];
export const LOADED_PERIODS: readonly RealtimePeriod[] = ["upload", "download", "both"];

/** One direction of the probe over one period, as `realtime_periods` carries it. */
export interface StreamFigures {
  sent: number;
  received: number;
  lost: number;
  loss_pct: number | null;
  duplicates: number;
  reordered: number;
  max_burst: number;
  late: number;
  jitter_ms: number | null;
  pdv_p50_ms: number | null;
  pdv_p95_ms: number | null;
  pdv_p99_ms: number | null;
}

export interface PeriodFigures {
  upload: StreamFigures;
  download: StreamFigures;
  call_mos: number | null;
  calls_verdict: Verdict | null;
  games_verdict: Verdict | null;
}

export type RealtimePeriods = Partial<Record<RealtimePeriod, PeriodFigures>>;

const COUNTS = ["sent", "received", "lost", "duplicates", "reordered", "max_burst", "late"] as const;
const MEASURES = ["loss_pct", "jitter_ms", "pdv_p50_ms", "pdv_p95_ms", "pdv_p99_ms"] as const;
const VERDICTS: readonly Verdict[] = ["good", "fair", "poor"];

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function streamFigures(value: unknown): StreamFigures | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const fields = value as Record<string, unknown>;
  if (!COUNTS.every((key) => finite(fields[key]))) return undefined;
  const figures = Object.fromEntries(COUNTS.map((key) => [key, fields[key]]));
  for (const key of MEASURES) figures[key] = finite(fields[key]) ? fields[key] : null;
  return figures as unknown as StreamFigures;
}

function verdict(value: unknown): Verdict | null {
  return VERDICTS.find((known) => known === value) ?? null;
}

/** The figures per period of a result; nothing for a period that did not run or text that does not parse. */
export function realtimePeriods(result: Pick<TestResult, "realtime_periods">): RealtimePeriods {
  if (typeof result.realtime_periods !== "string") return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(result.realtime_periods);
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null) return {};
  const periods: RealtimePeriods = {};
  for (const name of REALTIME_PERIODS) {
    const entry = (parsed as Record<string, unknown>)[name];
    if (typeof entry !== "object" || entry === null) continue;
    const fields = entry as Record<string, unknown>;
    const upload = streamFigures(fields.upload);
    const download = streamFigures(fields.download);
    if (!upload || !download) continue;
    periods[name] = {
      upload,
      download,
      call_mos: finite(fields.call_mos) ? fields.call_mos : null,
      calls_verdict: verdict(fields.calls_verdict),
      games_verdict: verdict(fields.games_verdict),
    };
  }
  return periods;
}

/** The largest value of one figure of a direction over the loaded periods that ran; null without any. */
export function worstLoaded(
  periods: RealtimePeriods,
  direction: LoadDirection,
  figure: "loss_pct" | "jitter_ms" | "pdv_p95_ms",
): number | null {
  const values = LOADED_PERIODS.map((period) => periods[period]?.[direction][figure]).filter(finite);
  return values.length > 0 ? Math.max(...values) : null;
}
