import type { RunResult } from "./result";

export type Direction = "download" | "upload";

/** What the serving computer says on the control connection, checked field by field. */
export type ServerMessage =
  | {
      type: "hello";
      run: string;
      server_name: string;
      same_computer: boolean;
      duration_choices: number[];
      default_duration_secs: number;
      streams: number;
    }
  | { type: "phase"; phase: "latency" }
  | { type: "phase"; phase: Direction; duration_secs: number }
  | { type: "ping"; index: number; rtt_ms: number }
  | { type: "progress"; direction: Direction; elapsed_ms: number; mbps: number; fraction: number }
  | { type: "loaded"; direction: Direction; rtt_ms: number }
  | { type: "result"; result: RunResult }
  | { type: "error"; message: string };

type Fields = Record<string, unknown>;

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isText = (value: unknown): value is string => typeof value === "string";
const isNumberOrNull = (value: unknown) => value === null || isNumber(value);
const isTextOrNull = (value: unknown) => value === null || isText(value);
const isDirection = (value: unknown): value is Direction => value === "download" || value === "upload";

const RESULT_CHECKS: Record<keyof RunResult, (value: unknown) => boolean> = {
  server_name: isText,
  download_mbps: isNumber,
  upload_mbps: isNumber,
  latency_median_ms: isNumberOrNull,
  latency_jitter_ms: isNumberOrNull,
  download_loaded_p50_ms: isNumberOrNull,
  upload_loaded_p50_ms: isNumberOrNull,
  download_grade: isTextOrNull,
  upload_grade: isTextOrNull,
  load_grade: isTextOrNull,
  duration_secs: isNumber,
  streams: isNumber,
  data_bytes: isNumber,
};

function runResultOf(value: unknown): RunResult | null {
  if (typeof value !== "object" || value === null) return null;
  const fields = value as Fields;
  const result: Fields = {};
  for (const [key, check] of Object.entries(RESULT_CHECKS)) {
    // A figure the computer could not measure may also be left out.
    const item = key in fields ? fields[key] : null;
    if (!check(item)) return null;
    result[key] = item;
  }
  return result as unknown as RunResult;
}

function hello(m: Fields): ServerMessage | null {
  const choices = Array.isArray(m.duration_choices) ? m.duration_choices.filter(isNumber) : [];
  if (!isText(m.run) || !isText(m.server_name) || !isNumber(m.default_duration_secs) || !isNumber(m.streams)) {
    return null;
  }
  return {
    type: "hello",
    run: m.run,
    server_name: m.server_name,
    same_computer: m.same_computer === true,
    duration_choices: choices,
    default_duration_secs: m.default_duration_secs,
    streams: m.streams,
  };
}

function phase(m: Fields): ServerMessage | null {
  if (m.phase === "latency") return { type: "phase", phase: "latency" };
  if (isDirection(m.phase) && isNumber(m.duration_secs)) {
    return { type: "phase", phase: m.phase, duration_secs: m.duration_secs };
  }
  return null;
}

function parseFields(m: Fields): ServerMessage | null {
  switch (m.type) {
    case "hello":
      return hello(m);
    case "phase":
      return phase(m);
    case "ping":
      return isNumber(m.index) && isNumber(m.rtt_ms) ? { type: "ping", index: m.index, rtt_ms: m.rtt_ms } : null;
    case "progress":
      return isDirection(m.direction) && isNumber(m.elapsed_ms) && isNumber(m.mbps) && isNumber(m.fraction)
        ? { type: "progress", direction: m.direction, elapsed_ms: m.elapsed_ms, mbps: m.mbps, fraction: m.fraction }
        : null;
    case "loaded":
      return isDirection(m.direction) && isNumber(m.rtt_ms)
        ? { type: "loaded", direction: m.direction, rtt_ms: m.rtt_ms }
        : null;
    case "result": {
      const result = runResultOf(m.result);
      return result ? { type: "result", result } : null;
    }
    case "error":
      return { type: "error", message: isText(m.message) ? m.message : "" };
    default:
      return null;
  }
}

/** One control message, or null for anything this page does not understand (which it ignores). */
export function parseServerMessage(data: unknown): ServerMessage | null {
  if (typeof data !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  return parseFields(value as Fields);
}
