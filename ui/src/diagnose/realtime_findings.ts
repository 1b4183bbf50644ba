import type { LoadDirection, TestResult } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";
import { realtimePeriods, worstLoaded } from "../realtime/realtime";
import type { Finding } from "./finding";
import { known } from "./link_figures";

export type RealtimeFields = Partial<
  Pick<
    TestResult,
    | "realtime_profile"
    | "realtime_periods"
    | "realtime_upload_loss_pct"
    | "realtime_download_loss_pct"
    | "realtime_upload_max_burst"
    | "realtime_download_max_burst"
  >
>;

/** Loss a call hides well; a direction above it, with the other one near clean, is the one to fix. */
export const REALTIME_LOSS_PCT = 1;
/** Loss that breaks up a call however it is spread. */
const REALTIME_LOSS_ERROR_PCT = 5;
/** Two lost 20 ms packets in a row are heard as a gap. */
export const AUDIBLE_BURST = 2;
/** Each profile's interval between packets, for the length of the gap a burst leaves. */
const INTERVAL_MS = { call: 20, game: 15.6 } as const;
/** Delay variation under load a jitter buffer can no longer hide... */
export const LOADED_PDV_MS = 30;
/** ...and what it must grow by over idle to be the load's doing. */
const LOADED_PDV_GROWTH = 3;

const DIRECTIONS: readonly LoadDirection[] = ["upload", "download"];

function other(direction: LoadDirection): LoadDirection {
  return direction === "upload" ? "download" : "upload";
}

function oneWayLoss(result: RealtimeFields, direction: LoadDirection): Finding | undefined {
  const loss = result[`realtime_${direction}_loss_pct`];
  const otherLoss = result[`realtime_${other(direction)}_loss_pct`];
  if (!known(loss) || !known(otherLoss) || !(loss >= REALTIME_LOSS_PCT) || !(otherLoss < loss / 4)) return undefined;
  return {
    code: "realtime_one_way_loss",
    level: loss >= REALTIME_LOSS_ERROR_PCT ? "error" : "warning",
    subject: direction,
    params: { pct: formatFixed(loss, 1), other: formatFixed(otherLoss, 1) },
  };
}

function bursts(result: RealtimeFields): Finding | undefined {
  const worst = DIRECTIONS.map((direction) => ({ direction, burst: result[`realtime_${direction}_max_burst`] }))
    .filter((entry): entry is { direction: LoadDirection; burst: number } => known(entry.burst))
    .sort((a, b) => b.burst - a.burst)[0];
  if (!worst || worst.burst < AUDIBLE_BURST) return undefined;
  return {
    code: "realtime_loss_bursts",
    level: "warning",
    subject: worst.direction,
    params: { count: worst.burst, ms: formatFixed(worst.burst * INTERVAL_MS[result.realtime_profile ?? "call"], 0) },
  };
}

function loadedJitter(result: RealtimeFields): Finding | undefined {
  const periods = realtimePeriods(result);
  for (const direction of DIRECTIONS) {
    const idle = periods.idle?.[direction].pdv_p95_ms;
    const loaded = worstLoaded(periods, direction, "pdv_p95_ms");
    if (!known(idle) || !known(loaded)) continue;
    if (loaded >= LOADED_PDV_MS && loaded >= LOADED_PDV_GROWTH * idle)
      return {
        code: "realtime_jitter_under_load",
        level: "warning",
        subject: direction,
        params: { idle: formatFixed(idle, 1), loaded: formatFixed(loaded, 0) },
      };
  }
  return undefined;
}

/**
 * What the real-time probe says is wrong for calls and games: loss in one direction only, losses in
 * audible bursts, and delay that spreads only under load (a bloated queue). Nothing without the probe.
 */
export function realtime_findings(result: RealtimeFields): Finding[] {
  return [oneWayLoss(result, "upload"), oneWayLoss(result, "download"), bursts(result), loadedJitter(result)].filter(
    (finding): finding is Finding => finding !== undefined,
  );
}
