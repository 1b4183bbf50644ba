import { describe, expect, it } from "vitest";
import { realtimePeriods, worstLoaded, type StreamFigures } from "./realtime";

function figures(change: Partial<StreamFigures> = {}): StreamFigures {
  return {
    sent: 250, received: 250, lost: 0, loss_pct: 0, duplicates: 0, reordered: 0, max_burst: 0, late: 0,
    jitter_ms: 0.2, pdv_p50_ms: 0.1, pdv_p95_ms: 0.5, pdv_p99_ms: 0.9, ...change,
  };
}

const stored = JSON.stringify({
  idle: { upload: figures(), download: figures(), call_mos: 4.4, calls_verdict: "good", games_verdict: "good" },
  upload: { upload: figures({ pdv_p95_ms: 40 }), download: figures(), call_mos: 4.1, calls_verdict: "fair", games_verdict: "fair" },
  download: { upload: figures({ pdv_p95_ms: 12 }), download: figures({ loss_pct: null }), call_mos: null, calls_verdict: "bad", games_verdict: null },
  both: { upload: { sent: "many" }, download: figures() },
});

describe("realtimePeriods", () => {
  it.each([
    ["no field", undefined, []],
    ["null", null, []],
    ["not JSON", "{", []],
    ["not an object", "[1,2]", []],
    ["the stored periods, a malformed one left out", stored, ["idle", "upload", "download"]],
  ])("%s", (_, text, names) => {
    expect(Object.keys(realtimePeriods({ realtime_periods: text }))).toEqual(names);
  });

  it("keeps figures and verdicts as they came and drops what is not one", () => {
    const periods = realtimePeriods({ realtime_periods: stored });
    expect(periods.upload?.calls_verdict).toBe("fair");
    expect(periods.download?.calls_verdict).toBeNull();
    expect(periods.download?.call_mos).toBeNull();
    expect(periods.download?.download.loss_pct).toBeNull();
    expect(periods.idle?.upload.pdv_p95_ms).toBe(0.5);
  });

  it("takes the worst loaded period of a direction", () => {
    const periods = realtimePeriods({ realtime_periods: stored });
    expect(worstLoaded(periods, "upload", "pdv_p95_ms")).toBe(40);
    expect(worstLoaded(periods, "download", "loss_pct")).toBe(0);
    expect(worstLoaded({}, "upload", "jitter_ms")).toBeNull();
  });
});
