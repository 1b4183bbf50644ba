import { describe, expect, it } from "vitest";
import { sampleResult } from "../../testing/sampleResult";
import CallsGamesCard from "./CallsGamesCard";
import { renderStatic, textsOf } from "./renderStatic";

function figures(loss: number, burst: number, pdv: number) {
  return {
    sent: 250, received: 250, lost: 0, loss_pct: loss, duplicates: 0, reordered: 0, max_burst: burst, late: 0,
    jitter_ms: 1, pdv_p50_ms: 0.5, pdv_p95_ms: pdv, pdv_p99_ms: pdv,
  };
}

const MEASURED = sampleResult({
  realtime_profile: "call",
  realtime_upload_loss_pct: 2.4,
  realtime_download_loss_pct: 0,
  realtime_upload_max_burst: 3,
  realtime_download_max_burst: 0,
  realtime_upload_jitter_ms: 4.25,
  realtime_download_jitter_ms: 0.5,
  realtime_upload_pdv_p95_ms: 38,
  realtime_download_pdv_p95_ms: 1.2,
  call_mos: 3.91,
  calls_verdict: "fair",
  games_verdict: "poor",
  realtime_idle_call_mos: 4.4,
  realtime_loaded_call_mos: 3.91,
  realtime_periods: JSON.stringify({
    idle: { upload: figures(0, 0, 0.8), download: figures(0, 0, 0.9), call_mos: 4.4 },
    upload: { upload: figures(3, 3, 38), download: figures(0, 0, 1.2), call_mos: 3.91 },
  }),
});

describe("CallsGamesCard", () => {
  it("is absent without the probe (a peer of an older version)", () => {
    expect(renderStatic(<CallsGamesCard result={sampleResult({})} />)).toBe("");
  });

  it.each([
    ["en", "Calls: fair", "Games: poor"],
    ["de", "Anrufe: mittel", "Spiele: schlecht"],
    ["zh-CN", "通话：一般", "游戏：较差"],
  ])("says the verdicts in %s", (language, calls, games) => {
    const html = renderStatic(<CallsGamesCard result={MEASURED} />, language);
    expect(textsOf(html, "realtime-verdict")).toEqual([calls, games]);
  });

  it("shows per direction the loss, the burst, the jitter and the spread idle against under load", () => {
    const html = renderStatic(<CallsGamesCard result={MEASURED} />);
    expect(textsOf(html, "calls-games-heading")).toEqual(["Calls and games"]);
    expect(textsOf(html, "realtime-loss")).toEqual(["2.40 %", "0.00 %"]);
    expect(textsOf(html, "realtime-burst")).toEqual(["3", "0"]);
    expect(textsOf(html, "realtime-jitter")).toEqual(["4.25 ms", "0.50 ms"]);
    expect(textsOf(html, "realtime-pdv-idle")).toEqual(["0.80 ms", "0.90 ms"]);
    expect(textsOf(html, "realtime-pdv-loaded")).toEqual(["38.00 ms", "1.20 ms"]);
    expect(html).toContain("3.91");
    expect(html).toContain("4.40");
  });
});
