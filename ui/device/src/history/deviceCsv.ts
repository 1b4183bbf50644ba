import { DEVICE_RUN_KEYS, type DeviceRun, type DeviceRunKey } from "./deviceRuns";

/**
 * The device history as CSV, written the way the computer's own history export writes its
 * fields: texts bare unless they hold a comma, a double quote, CR or LF (then quoted, quotes
 * doubled), measured figures with two decimals, counts as integers, an absent value as an empty
 * field, a header of the keys, one LF-ended line per run.
 */

type FieldKind = "text" | "figure" | "count";

const FIELD_KINDS: Record<DeviceRunKey, FieldKind> = {
  timestamp: "text",
  place: "text",
  server_name: "text",
  download_mbps: "figure",
  upload_mbps: "figure",
  latency_median_ms: "figure",
  latency_jitter_ms: "figure",
  download_loaded_p50_ms: "figure",
  upload_loaded_p50_ms: "figure",
  load_grade: "text",
  duration_secs: "count",
  streams: "count",
  browser: "text",
};

export function csvTextField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/**
 * Two decimals rounded from the exact binary value with an exact tie going to even, as the
 * computer's export does. `toFixed` also rounds the exact value but takes the upper neighbour on
 * a tie; with two decimals the only exact ties are odd multiples of 1/8 (…125, …375, …625, …875),
 * and of those only …125 and …625 end up odd and step back down.
 */
export function figureField(value: number): string {
  const text = value.toFixed(2);
  const eighths = value * 8;
  const exactTie = Number.isInteger(eighths) && Math.abs(eighths) % 2 === 1;
  const last = Number(text[text.length - 1]);
  if (!exactTie || last % 2 === 0) return text;
  return text.slice(0, -1) + String(last - 1);
}

function field(kind: FieldKind, value: string | number | null): string {
  if (value === null) return "";
  if (typeof value === "string") return csvTextField(value);
  if (kind === "count") return String(Math.trunc(value));
  return figureField(value);
}

export function deviceRunsCsv(runs: readonly DeviceRun[]): string {
  const header = DEVICE_RUN_KEYS.join(",");
  const rows = runs.map((run) => DEVICE_RUN_KEYS.map((key) => field(FIELD_KINDS[key], run[key])).join(","));
  return [header, ...rows].map((line) => `${line}\n`).join("");
}

export const DEVICE_CSV_FILE_NAME = "tavrolin-device-tests.csv";
