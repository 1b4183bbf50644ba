import { describe, expect, it } from "vitest";
import { realtime_findings, type RealtimeFields } from "./realtime_findings";

function periods(idlePdv: number, loadedPdv: number): string {
  const figures = (pdv: number) => ({
    sent: 250, received: 250, lost: 0, loss_pct: 0, duplicates: 0, reordered: 0, max_burst: 0, late: 0,
    jitter_ms: 1, pdv_p50_ms: 0.5, pdv_p95_ms: pdv, pdv_p99_ms: pdv,
  });
  return JSON.stringify({
    idle: { upload: figures(idlePdv), download: figures(idlePdv), call_mos: 4.4 },
    upload: { upload: figures(loadedPdv), download: figures(idlePdv), call_mos: 4.0 },
  });
}

const clean: RealtimeFields = {
  realtime_profile: "call",
  realtime_upload_loss_pct: 0,
  realtime_download_loss_pct: 0,
  realtime_upload_max_burst: 0,
  realtime_download_max_burst: 0,
  realtime_periods: periods(0.5, 1),
};

describe("realtime_findings", () => {
  it.each([
    ["a clean probe", clean, []],
    ["no probe (an older peer)", {}, []],
    ["loss upstream only", { ...clean, realtime_upload_loss_pct: 3, realtime_upload_max_burst: 1 },
      [["realtime_one_way_loss", "warning", "upload"]]],
    ["heavy loss downstream only", { ...clean, realtime_download_loss_pct: 6, realtime_download_max_burst: 1 },
      [["realtime_one_way_loss", "error", "download"]]],
    ["loss both ways is not one direction's", { ...clean, realtime_upload_loss_pct: 2, realtime_download_loss_pct: 2 }, []],
    ["a burst of two", { ...clean, realtime_download_loss_pct: 0.4, realtime_download_max_burst: 2 },
      [["realtime_loss_bursts", "warning", "download"]]],
    ["delay spread under load", { ...clean, realtime_periods: periods(0.5, 45) },
      [["realtime_jitter_under_load", "warning", "upload"]]],
    ["a spread that was there idle too", { ...clean, realtime_periods: periods(20, 45) }, []],
  ] as [string, RealtimeFields, [string, string, string][]][])("%s", (_, fields, expected) => {
    expect(realtime_findings(fields).map((f) => [f.code, f.level, f.subject])).toEqual(expected);
  });

  it("states a burst as the gap a listener hears", () => {
    const [finding] = realtime_findings({ ...clean, realtime_upload_max_burst: 3 });
    expect(finding.params).toEqual({ count: 3, ms: "60" });
  });
});
