import type { TestResult } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";
import type { Finding } from "./finding";
import { known } from "./link_figures";

export type BothFields = Partial<
  Pick<TestResult, "upload_mbps" | "download_mbps" | "both_upload_mbps" | "both_download_mbps">
>;

/** Below this share of its own one-way rate a direction has collapsed while the other one ran. */
export const COLLAPSE_SHARE = 0.5;
/** Below this share the direction is all but gone. */
const COLLAPSE_ERROR_SHARE = 0.25;

type Rate = number | null | undefined;

function collapse(alone: Rate, during: Rate, code: Finding["code"], subject: Finding["subject"]): Finding | undefined {
  if (!known(alone) || !known(during) || !(alone > 0)) return undefined;
  const share = during / alone;
  if (!(share < COLLAPSE_SHARE)) return undefined;
  return {
    code,
    level: share < COLLAPSE_ERROR_SHARE ? "error" : "warning",
    subject,
    params: { pct: Math.round(share * 100), during: formatFixed(during, 0), alone: formatFixed(alone, 0) },
  };
}

/**
 * A direction that keeps less than half of its solo rate while the other one runs: the link carries
 * one direction at a time (most Wi-Fi, a half-duplex port). Nothing when the phase did not run.
 */
export function both_findings(result: BothFields): Finding[] {
  return [
    collapse(result.upload_mbps, result.both_upload_mbps, "both_upload_collapse", "upload"),
    collapse(result.download_mbps, result.both_download_mbps, "both_download_collapse", "download"),
  ].filter((finding): finding is Finding => finding !== undefined);
}
