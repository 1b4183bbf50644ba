import type { TestResult } from "../../bridge/records";
import { worst_added_latency_ms } from "../../diagnose/added_latency";
import { ceiling_share_pct } from "../../diagnose/link_figures";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";
import { idleLatency } from "../history/trend";

/** Which way a figure improves. */
export type Better = "higher" | "lower";

export type Verdict = "better" | "worse" | "same";

/** How the newer figure B differs from the older A. */
export interface Difference {
  /** B − A */
  absolute: number;
  /** (B − A) / |A|; null when A is zero, where no share can be taken. */
  relative: number | null;
  /** "same" when the difference rounds to zero at the figure's shown decimals. */
  verdict: Verdict;
}

function finite(value: number | null | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The difference of two figures; undefined when either was not measured. */
export function difference(
  a: number | null | undefined,
  b: number | null | undefined,
  better: Better,
  decimals: number,
): Difference | undefined {
  if (!finite(a) || !finite(b)) return undefined;
  const absolute = b - a;
  const relative = a === 0 ? null : absolute / Math.abs(a);
  const shown = Number(formatFixed(absolute, decimals));
  const verdict: Verdict = shown === 0 ? "same" : (shown > 0) === (better === "higher") ? "better" : "worse";
  return { absolute, relative, verdict };
}

/** A signed figure: "+12.3", "-0.4", and "0.0" for what rounds to zero. */
export function signed(value: number, decimals: number): string {
  const text = formatFixed(value, decimals);
  return Number(text) > 0 ? `+${text}` : text;
}

/** The relative difference in percent with one decimal ("+4.5 %"), or the dash for none. */
export function signedPercent(relative: number | null): string {
  return relative === null ? NOT_MEASURED : `${signed(relative * 100, 1)} %`;
}

export interface CompareFigure {
  /** Message key of the row's label. */
  label: string;
  unit: string;
  decimals: number;
  better: Better;
  value: (result: TestResult) => number | null | undefined;
  /** Recorded only by newer runs: the row is left out when neither run has the figure. */
  newer?: boolean;
}

/** The figures a comparison sets side by side, in the order the Results page shows them. */
export const COMPARE_FIGURES: readonly CompareFigure[] = [
  { label: "results.upload", unit: "Mbps", decimals: 1, better: "higher", value: (r) => r.upload_mbps },
  { label: "results.download", unit: "Mbps", decimals: 1, better: "higher", value: (r) => r.download_mbps },
  { label: "results.latency_avg", unit: "ms", decimals: 2, better: "lower", value: (r) => r.latency_avg_ms },
  { label: "results.jitter", unit: "ms", decimals: 2, better: "lower", value: (r) => r.latency_jitter_ms },
  { label: "results.packet_loss", unit: "%", decimals: 0, better: "lower", value: (r) => r.latency_loss_pct ?? 0 },
  { label: "compare.idle_latency", unit: "ms", decimals: 2, better: "lower", value: idleLatency },
  {
    label: "compare.upload_loaded",
    unit: "ms",
    decimals: 2,
    better: "lower",
    value: (r) => r.upload_loaded_p50_ms,
  },
  {
    label: "compare.download_loaded",
    unit: "ms",
    decimals: 2,
    better: "lower",
    value: (r) => r.download_loaded_p50_ms,
  },
  { label: "results.load_added", unit: "ms", decimals: 2, better: "lower", value: (r) => worst_added_latency_ms(r) },
  ...(["upload", "download"] as const).flatMap((direction): CompareFigure[] => [
    {
      label: `compare.${direction}_ceiling_share`,
      unit: "%",
      decimals: 0,
      better: "higher",
      value: (r) => ceiling_share_pct(r, direction),
      newer: true,
    },
    {
      label: `compare.${direction}_retrans`,
      unit: "%",
      decimals: 2,
      better: "lower",
      value: (r) => r[`${direction}_retrans_pct`],
      newer: true,
    },
  ]),
];

export interface CompareRow {
  figure: CompareFigure;
  a: number | undefined;
  b: number | undefined;
  difference: Difference | undefined;
}

export function compareRows(a: TestResult, b: TestResult): CompareRow[] {
  const rows = COMPARE_FIGURES.map((figure) => {
    const [left, right] = [figure.value(a), figure.value(b)];
    return {
      figure,
      a: finite(left) ? left : undefined,
      b: finite(right) ? right : undefined,
      difference: difference(left, right, figure.better, figure.decimals),
    };
  });
  return rows.filter((row) => !row.figure.newer || row.a !== undefined || row.b !== undefined);
}

/** Older first, so that differences read as "since then"; equal times keep the given order. */
export function olderFirst(a: TestResult, b: TestResult): [TestResult, TestResult] {
  const [ta, tb] = [Date.parse(a.timestamp), Date.parse(b.timestamp)];
  return tb < ta ? [b, a] : [a, b];
}
