import { describe, expect, it } from "vitest";
import { sampleResult } from "../../testing/sampleResult";
import { compareRows, difference, olderFirst, signed, signedPercent } from "./difference";

describe("difference", () => {
  it.each([
    // a, b, better, decimals → absolute, relative, verdict
    [900, 990, "higher", 1, 90, 0.1, "better"],
    [900, 450, "higher", 1, -450, -0.5, "worse"],
    [0.5, 0.25, "lower", 2, -0.25, -0.5, "better"],
    [0.5, 1.5, "lower", 2, 1, 2, "worse"],
    [-2, -1, "higher", 1, 1, 0.5, "better"],
    // rounds to nothing at the shown decimals: the same
    [900, 900.04, "higher", 1, 0.04, 0.04 / 900, "same"],
    [0, 0, "lower", 0, 0, null, "same"],
    // no share of zero
    [0, 5, "lower", 0, 5, null, "worse"],
  ] as const)("%d → %d (%s is better, %d decimals)", (a, b, better, decimals, absolute, relative, verdict) => {
    const d = difference(a, b, better, decimals)!;
    expect(d.absolute).toBeCloseTo(absolute, 10);
    if (relative === null) expect(d.relative).toBeNull();
    else expect(d.relative).toBeCloseTo(relative, 10);
    expect(d.verdict).toBe(verdict);
  });

  it("is undefined when either figure was not measured", () => {
    expect(difference(null, 5, "lower", 2)).toBeUndefined();
    expect(difference(5, undefined, "lower", 2)).toBeUndefined();
    expect(difference(5, Number.NaN, "lower", 2)).toBeUndefined();
  });
});

describe("signed figures", () => {
  it.each([
    [12.345, 1, "+12.3"],
    [-0.45, 1, "-0.5"],
    [0.04, 1, "0.0"],
    [-0.04, 1, "0.0"],
    [0, 2, "0.00"],
  ])("%d with %d decimals reads %s", (value, decimals, text) => {
    expect(signed(value, decimals)).toBe(text);
  });

  it.each([
    [0.1, "+10.0 %"],
    [-0.5, "-50.0 %"],
    [0.00049, "0.0 %"],
    [null, "—"],
  ])("a share of %s reads %s", (relative, text) => {
    expect(signedPercent(relative)).toBe(text);
  });
});

describe("compareRows", () => {
  const a = sampleResult({
    id: "a",
    upload_mbps: 900,
    download_mbps: 800,
    latency_avg_ms: 0.5,
    latency_median_ms: 0.4,
    upload_loaded_p50_ms: 10.4,
    download_loaded_p50_ms: null,
  });
  const b = sampleResult({
    id: "b",
    upload_mbps: 450,
    download_mbps: 880,
    latency_avg_ms: 0.5,
    latency_median_ms: 0.4,
    upload_loaded_p50_ms: 5.4,
    download_loaded_p50_ms: 7,
  });
  const rows = compareRows(a, b);
  const row = (label: string) => rows.find((r) => r.figure.label === label)!;

  it("sets the figures side by side in the Results page's order", () => {
    expect(rows.map((r) => r.figure.label)).toEqual([
      "results.upload",
      "results.download",
      "results.latency_avg",
      "results.jitter",
      "results.packet_loss",
      "compare.idle_latency",
      "compare.upload_loaded",
      "compare.download_loaded",
      "results.load_added",
    ]);
  });

  it("gives each difference absolutely and relatively, judged by which way the figure improves", () => {
    expect(row("results.upload")).toMatchObject({ a: 900, b: 450, difference: { absolute: -450, relative: -0.5, verdict: "worse" } });
    expect(row("results.download").difference).toEqual({ absolute: 80, relative: 0.1, verdict: "better" });
    expect(row("results.latency_avg").difference?.verdict).toBe("same");
    expect(row("compare.upload_loaded").difference).toMatchObject({ absolute: -5, verdict: "better" });
  });

  it("leaves the difference out where one run has no figure", () => {
    expect(row("compare.download_loaded")).toMatchObject({ a: undefined, b: 7, difference: undefined });
    // Added latency: the worse direction's loaded median over the idle one (10.4 − 0.4, then 7 − 0.4).
    expect(row("results.load_added").a).toBeCloseTo(10);
    expect(row("results.load_added").b).toBeCloseTo(6.6);
  });
});

describe("compareRows of runs that recorded their link", () => {
  const linked = (id: string, upload_mbps: number, upload_retrans_pct: number | null) =>
    sampleResult({ id, upload_mbps, download_mbps: 900, link_ceiling_mbps: 941.5, upload_retrans_pct, download_retrans_pct: null });

  it("adds the ceiling shares and retransmissions after the others, only where a run has them", () => {
    const rows = compareRows(linked("a", 470.75, 2.5), linked("b", 941.5, 0.1));
    // Neither run knows its download's retransmissions: that row is left out.
    expect(rows.slice(9).map((r) => [r.figure.label, r.a, r.b])).toEqual([
      ["compare.upload_ceiling_share", 50, 100],
      ["compare.upload_retrans", 2.5, 0.1],
      ["compare.download_ceiling_share", expect.closeTo(95.59, 2), expect.closeTo(95.59, 2)],
    ]);
    expect(rows.find((r) => r.figure.label === "compare.upload_ceiling_share")!.difference?.verdict).toBe("better");
    expect(rows.find((r) => r.figure.label === "compare.upload_retrans")!.difference?.verdict).toBe("better");
  });

  it("keeps a row that only one run has, with a dash for the other", () => {
    const rows = compareRows(sampleResult({ id: "old" }), linked("b", 941.5, 0.1));
    expect(rows.find((r) => r.figure.label === "compare.upload_retrans")).toMatchObject({ a: undefined, b: 0.1, difference: undefined });
  });
});

describe("olderFirst", () => {
  it("puts the older run first whichever way they come", () => {
    const old = sampleResult({ id: "old", timestamp: "2026-03-01T09:00:00+00:00" });
    const young = sampleResult({ id: "young", timestamp: "2026-03-02T09:00:00+00:00" });
    expect(olderFirst(young, old).map((r) => r.id)).toEqual(["old", "young"]);
    expect(olderFirst(old, young).map((r) => r.id)).toEqual(["old", "young"]);
  });
});
