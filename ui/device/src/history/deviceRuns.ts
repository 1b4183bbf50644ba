import type { RunResult } from "../run/result";

/** The device's own history: a JSON array in this key, newest last. */
export const DEVICE_RUNS_KEY = "tavrolin.deviceRuns";
export const MAX_DEVICE_RUNS = 100;

/** The keys of one stored run, in the order the CSV export writes them. */
export const DEVICE_RUN_KEYS = [
  "timestamp",
  "place",
  "server_name",
  "download_mbps",
  "upload_mbps",
  "latency_median_ms",
  "latency_jitter_ms",
  "download_loaded_p50_ms",
  "upload_loaded_p50_ms",
  "load_grade",
  "duration_secs",
  "streams",
  "browser",
] as const;
export type DeviceRunKey = (typeof DEVICE_RUN_KEYS)[number];

/** The computer's figures of a run as the device keeps them, with when, where and which browser. */
export type DeviceRun = Pick<
  RunResult,
  | "server_name"
  | "download_mbps"
  | "upload_mbps"
  | "latency_median_ms"
  | "latency_jitter_ms"
  | "download_loaded_p50_ms"
  | "upload_loaded_p50_ms"
  | "load_grade"
  | "duration_secs"
  | "streams"
> & { timestamp: string; place: string | null; browser: string };

/** The stored form of a finished run; a place of only blanks is no place. */
export function deviceRunOf(result: RunResult, at: Date, place: string, browser: string): DeviceRun {
  const trimmed = place.trim();
  return {
    timestamp: at.toISOString(),
    place: trimmed === "" ? null : trimmed,
    server_name: result.server_name,
    download_mbps: result.download_mbps,
    upload_mbps: result.upload_mbps,
    latency_median_ms: result.latency_median_ms,
    latency_jitter_ms: result.latency_jitter_ms,
    download_loaded_p50_ms: result.download_loaded_p50_ms,
    upload_loaded_p50_ms: result.upload_loaded_p50_ms,
    load_grade: result.load_grade,
    duration_secs: result.duration_secs,
    streams: result.streams,
    browser,
  };
}

/** The list with `run` added last, the oldest dropped beyond the limit. */
export function withRun(runs: readonly DeviceRun[], run: DeviceRun): DeviceRun[] {
  return [...runs, run].slice(-MAX_DEVICE_RUNS);
}

const TEXT_KEYS: readonly DeviceRunKey[] = ["timestamp", "server_name", "browser"];
const NUMBER_KEYS: readonly DeviceRunKey[] = ["download_mbps", "upload_mbps", "duration_secs", "streams"];

function isStoredRun(entry: unknown): entry is Record<DeviceRunKey, unknown> {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return false;
  const record = entry as Record<string, unknown>;
  return (
    TEXT_KEYS.every((key) => typeof record[key] === "string") &&
    NUMBER_KEYS.every((key) => typeof record[key] === "number")
  );
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/**
 * The runs a stored text holds. Anything unreadable (another page's data, a hand edit) is left
 * out rather than shown wrong, and every kept run has exactly the known keys.
 */
export function parseDeviceRuns(text: string | null): DeviceRun[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(isStoredRun).map((entry) => ({
    timestamp: entry.timestamp as string,
    place: textOrNull(entry.place),
    server_name: entry.server_name as string,
    download_mbps: entry.download_mbps as number,
    upload_mbps: entry.upload_mbps as number,
    latency_median_ms: numberOrNull(entry.latency_median_ms),
    latency_jitter_ms: numberOrNull(entry.latency_jitter_ms),
    download_loaded_p50_ms: numberOrNull(entry.download_loaded_p50_ms),
    upload_loaded_p50_ms: numberOrNull(entry.upload_loaded_p50_ms),
    load_grade: textOrNull(entry.load_grade),
    duration_secs: entry.duration_secs as number,
    streams: entry.streams as number,
    browser: entry.browser as string,
  }));
}

/** The part of the Web Storage interface the history uses. */
export type RunStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The stored runs; none when storage is switched off or unreadable. */
export function loadDeviceRuns(storage: RunStorage | null): DeviceRun[] {
  try {
    return parseDeviceRuns(storage?.getItem(DEVICE_RUNS_KEY) ?? null);
  } catch {
    return [];
  }
}

/** Adds a run and returns the list as stored; a full or disabled storage keeps the old list. */
export function saveDeviceRun(storage: RunStorage | null, run: DeviceRun): DeviceRun[] {
  const runs = withRun(loadDeviceRuns(storage), run);
  try {
    storage?.setItem(DEVICE_RUNS_KEY, JSON.stringify(runs));
  } catch (err) {
    console.error("Could not save the run on this device:", err);
  }
  return runs;
}

export function clearDeviceRuns(storage: RunStorage | null): void {
  try {
    storage?.removeItem(DEVICE_RUNS_KEY);
  } catch (err) {
    console.error("Could not clear the runs on this device:", err);
  }
}
