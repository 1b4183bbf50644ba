import { GRADES, type Grade, type TestResult, type Verdict } from "../../bridge/records";

/** How a run was measured: the figures of runs measured otherwise are not alike. */
export interface RunSetup {
  streams: number;
  duration: number;
}

export function setupOf(result: Pick<TestResult, "parallel_streams" | "duration_secs">): RunSetup {
  return { streams: result.parallel_streams ?? 1, duration: result.duration_secs };
}

export function sameSetup(a: RunSetup, b: RunSetup): boolean {
  return a.streams === b.streams && a.duration === b.duration;
}

/** Time of a stored timestamp in ms; an unreadable one counts as undefined. */
export function timeOf(result: Pick<TestResult, "timestamp">): number | undefined {
  const time = Date.parse(result.timestamp);
  return Number.isNaN(time) ? undefined : time;
}

/** Oldest first; runs without a readable time are left out, equal times keep the given order. */
export function byTime<T extends Pick<TestResult, "timestamp">>(results: readonly T[]): T[] {
  return results
    .map((result, order) => ({ result, order, time: timeOf(result) }))
    .filter((entry): entry is { result: T; order: number; time: number } => entry.time !== undefined)
    .sort((a, b) => a.time - b.time || a.order - b.order)
    .map(({ result }) => result);
}

/**
 * The setup most runs used; when setups tie, the one of the latest run among them. Undefined for
 * no runs.
 */
export function referenceSetup(results: readonly TestResult[]): RunSetup | undefined {
  const tally: { setup: RunSetup; count: number; latest: number }[] = [];
  byTime(results).forEach((result, rank) => {
    const setup = setupOf(result);
    const entry = tally.find((known) => sameSetup(known.setup, setup));
    if (entry) {
      entry.count++;
      entry.latest = rank;
    } else tally.push({ setup, count: 1, latest: rank });
  });
  tally.sort((a, b) => b.count - a.count || b.latest - a.latest);
  return tally[0]?.setup;
}

function finite(value: number | null | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The idle latency of a run: the idle median where it was measured, else the average ping. */
export function idleLatency(result: TestResult): number | null {
  if (finite(result.latency_median_ms)) return result.latency_median_ms;
  return finite(result.latency_avg_ms) ? result.latency_avg_ms : null;
}

/** The latency under load: the median of the direction that suffers more (the one graded). */
export function loadedLatency(result: TestResult): number | null {
  const measured = [result.upload_loaded_p50_ms, result.download_loaded_p50_ms].filter(finite);
  return measured.length === 0 ? null : Math.max(...measured);
}

export interface TrendPoint {
  id: string;
  /** ms since the epoch */
  time: number;
  timestamp: string;
  download: number;
  upload: number;
  idle: number | null;
  loaded: number | null;
  grade: Grade | null;
  /** The real-time probe's call score and verdicts; null where the run had no probe. */
  mos: number | null;
  calls: Verdict | null;
  games: Verdict | null;
  setup: RunSetup;
  /** Measured with another stream count or duration than the reference: drawn apart. */
  marked: boolean;
}

export interface Trend {
  reference: RunSetup | undefined;
  points: TrendPoint[];
  markedCount: number;
}

function gradeOf(result: TestResult): Grade | null {
  return GRADES.includes(result.load_grade as Grade) ? (result.load_grade as Grade) : null;
}

/** One peer's runs over time, oldest first, each marked when its setup is not the reference. */
export function buildTrend(results: readonly TestResult[]): Trend {
  const reference = referenceSetup(results);
  const points = byTime(results).map((result): TrendPoint => {
    const setup = setupOf(result);
    return {
      id: result.id,
      time: timeOf(result)!,
      timestamp: result.timestamp,
      download: result.download_mbps,
      upload: result.upload_mbps,
      idle: idleLatency(result),
      loaded: loadedLatency(result),
      grade: gradeOf(result),
      mos: finite(result.call_mos) ? result.call_mos : null,
      calls: result.calls_verdict ?? null,
      games: result.games_verdict ?? null,
      setup,
      marked: reference !== undefined && !sameSetup(setup, reference),
    };
  });
  return { reference, points, markedCount: points.filter((point) => point.marked).length };
}

export const TREND_METRICS = ["download", "upload", "idle", "loaded", "mos"] as const;
export type TrendMetric = (typeof TREND_METRICS)[number];

/**
 * One chart row per run. A metric's value sits under its own name for the runs of the reference
 * setup, which the line joins, and under `<metric>_marked` for the others, which stand alone.
 */
export type TrendRow = { id: string; time: number; point: TrendPoint } & Partial<
  Record<TrendMetric | `${TrendMetric}_marked`, number>
>;

export function trendRows(points: readonly TrendPoint[]): TrendRow[] {
  return points.map((point) => {
    const row: TrendRow = { id: point.id, time: point.time, point };
    for (const metric of TREND_METRICS) {
      const value = point[metric];
      if (value === null) continue;
      const key: TrendMetric | `${TrendMetric}_marked` = point.marked ? `${metric}_marked` : metric;
      row[key] = value;
    }
    return row;
  });
}

/**
 * The lower bounds of the responsiveness grades in ms of added latency, as the Results page
 * explains them (results.responsiveness_explain): A+ below 5 ms, … F from 400 ms.
 */
export const GRADE_BANDS: readonly { grade: Grade; from: number; to: number }[] = [
  { grade: "A+", from: 0, to: 5 },
  { grade: "A", from: 5, to: 30 },
  { grade: "B", from: 30, to: 60 },
  { grade: "C", from: 60, to: 200 },
  { grade: "D", from: 200, to: 400 },
  { grade: "F", from: 400, to: Infinity },
];
