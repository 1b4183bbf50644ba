import { describe, expect, it } from "vitest";
import type { TestResult } from "../bridge/records";
import { sampleResult } from "../testing/sampleResult";
import { diagnose_result, type Finding } from "./diagnose_result";

const result = sampleResult;

function earlier(day: number, upload_mbps: number, download_mbps: number, overrides: Partial<TestResult> = {}) {
  return result({
    id: `earlier-${day}`,
    timestamp: `2026-02-${String(day).padStart(2, "0")}T12:00:00+00:00`,
    upload_mbps,
    download_mbps,
    ...overrides,
  });
}

function codes(findings: Finding[]) {
  return findings.map((finding) => finding.code);
}

function only(findings: Finding[]): Finding | undefined {
  expect(findings.length).toBeLessThanOrEqual(1);
  return findings[0];
}

describe("diagnose_result asymmetry", () => {
  it.each([
    // wired-like: warning below 0.65, error below 0.45
    { upload: 400, download: 900, latency: 0.5, expected: { code: "asymmetric_speed", level: "error", params: { pct: 56 } } },
    { upload: 45, download: 100, latency: 0.5, expected: { code: "asymmetric_speed", level: "warning", params: { pct: 55 } } },
    { upload: 44.9, download: 100, latency: 0.5, expected: { code: "asymmetric_speed", level: "error", params: { pct: 55 } } },
    { upload: 64.9, download: 100, latency: 0.5, expected: { code: "asymmetric_speed", level: "warning", params: { pct: 35 } } },
    { upload: 65, download: 100, latency: 0.5, expected: undefined },
    // latency 3 is not above 3: still wired-like
    { upload: 64, download: 100, latency: 3, expected: { code: "asymmetric_speed", level: "warning", params: { pct: 36 } } },
    // wireless-like: warning below 0.5, error below 0.35
    { upload: 400, download: 900, latency: 4, expected: { code: "asymmetric_speed_wifi", level: "warning", params: { pct: 56 } } },
    { upload: 35, download: 100, latency: 4, expected: { code: "asymmetric_speed_wifi", level: "warning", params: { pct: 65 } } },
    { upload: 34.9, download: 100, latency: 4, expected: { code: "asymmetric_speed_wifi", level: "error", params: { pct: 65 } } },
    { upload: 50, download: 100, latency: 4, expected: undefined },
    { upload: 60, download: 100, latency: 4, expected: undefined },
    // a slower download is never reported
    { upload: 900, download: 400, latency: 0.5, expected: undefined },
    { upload: 0, download: 900, latency: 0.5, expected: undefined },
    { upload: 900, download: 0, latency: 0.5, expected: undefined },
  ])("U $upload, D $download, L $latency", ({ upload, download, latency, expected }) => {
    // Figures above 150 Mbps and low jitter keep the other rules quiet where that matters.
    const findings = diagnose_result(result({ upload_mbps: upload, download_mbps: download, latency_avg_ms: latency }))
      .filter((finding) => finding.code.startsWith("asymmetric"));
    expect(only(findings)).toEqual(expected);
  });
});

describe("diagnose_result latency and jitter", () => {
  it.each([
    { latency: 20, expected: { code: "latency_elevated", level: "warning", params: { ms: "20.0" } } },
    { latency: 20.01, expected: { code: "latency_high", level: "error", params: { ms: "20.0" } } },
    { latency: 25.25, expected: { code: "latency_high", level: "error", params: { ms: "25.3" } } },
    { latency: 5, expected: undefined },
    { latency: 5.04, expected: { code: "latency_elevated", level: "warning", params: { ms: "5.0" } } },
    { latency: 4, expected: undefined },
  ])("latency $latency", ({ latency, expected }) => {
    const findings = diagnose_result(result({ latency_avg_ms: latency })).filter((f) => f.code.startsWith("latency"));
    expect(only(findings)).toEqual(expected);
  });

  it.each([
    { jitter: 1, expected: undefined },
    { jitter: 1.04, expected: { code: "jitter_elevated", level: "warning", params: { ms: "1.0" } } },
    { jitter: 1.05, expected: { code: "jitter_elevated", level: "warning", params: { ms: "1.1" } } },
    { jitter: 5, expected: { code: "jitter_elevated", level: "warning", params: { ms: "5.0" } } },
    { jitter: 5.01, expected: { code: "jitter_high", level: "error", params: { ms: "5.0" } } },
  ])("jitter $jitter", ({ jitter, expected }) => {
    const findings = diagnose_result(result({ latency_jitter_ms: jitter })).filter((f) => f.code.startsWith("jitter"));
    expect(only(findings)).toEqual(expected);
  });
});

describe("diagnose_result bufferbloat", () => {
  // Idle median 0.5 ms; the download queue adds 250 ms, the upload one 45 ms.
  const loaded = { latency_median_ms: 0.5, upload_loaded_p50_ms: 45.5, download_loaded_p50_ms: 250.5 };

  it.each([
    { grade: "A+", expected: undefined },
    { grade: "A", expected: undefined },
    { grade: "B", expected: undefined },
    { grade: "C", expected: "warning" },
    { grade: "D", expected: "error" },
    { grade: "F", expected: "error" },
    { grade: null, expected: undefined },
    { grade: "E", expected: undefined },
    { grade: "constructor", expected: undefined },
  ])("grade $grade → $expected", ({ grade, expected }) => {
    const findings = diagnose_result(result({ ...loaded, load_grade: grade as TestResult["load_grade"] }));
    const finding = only(findings.filter((f) => f.code === "bufferbloat"));
    expect(finding).toEqual(expected && { code: "bufferbloat", level: expected, params: { ms: "250.0", grade } });
  });

  it.each([
    { name: "the worse direction is upload", fields: { upload_loaded_p50_ms: 120.55, download_loaded_p50_ms: 3 }, ms: "120.1" },
    { name: "only the download was measured", fields: { upload_loaded_p50_ms: null, download_loaded_p50_ms: 80.5 }, ms: "80.0" },
    { name: "a record from an older backend", fields: { upload_loaded_p50_ms: undefined, download_loaded_p50_ms: 80.5 }, ms: "80.0" },
  ])("names the added latency when $name", ({ fields, ms }) => {
    const findings = diagnose_result(result({ latency_median_ms: 0.5, load_grade: "C", ...fields }));
    expect(findings).toEqual([{ code: "bufferbloat", level: "warning", params: { ms, grade: "C" } }]);
  });

  it.each([
    { name: "without the idle median", fields: { ...loaded, latency_median_ms: null } },
    { name: "without loaded figures", fields: { latency_median_ms: 0.5 } },
  ])("stays silent on a grade $name", ({ fields }) => {
    expect(diagnose_result(result({ ...fields, load_grade: "F" }))).toEqual([]);
  });
});

describe("diagnose_result slow link", () => {
  it.each([
    { upload: 149, download: 149.9, expected: { code: "possible_100m", level: "info", params: { mbps: "150" } } },
    { upload: 94.4, download: 94.5, expected: { code: "possible_100m", level: "info", params: { mbps: "95" } } },
    { upload: 149, download: 150, expected: undefined },
    { upload: 150, download: 149, expected: undefined },
    { upload: 0, download: 90, expected: undefined },
  ])("U $upload, D $download", ({ upload, download, expected }) => {
    const findings = diagnose_result(result({ upload_mbps: upload, download_mbps: download }))
      .filter((f) => f.code === "possible_100m");
    expect(only(findings)).toEqual(expected);
  });
});

describe("diagnose_result degradation against the recent baseline", () => {
  const degraded = (findings: Finding[]) => only(findings.filter((f) => f.code === "speed_degradation"));

  it("forms the baseline from the five newest results with the same peer", () => {
    const history = [
      earlier(1, 100, 100), // older than the five newest: never part of the baseline
      earlier(2, 1000, 1000),
      earlier(3, 1000, 1000),
      earlier(4, 1000, 1000),
      earlier(5, 1000, 1000),
      earlier(6, 1000, 1000),
    ];
    expect(degraded(diagnose_result(result({ upload_mbps: 700, download_mbps: 900 }), history))).toEqual({
      code: "speed_degradation",
      level: "warning",
      params: { pct: 30, baseline_upload: "1000", baseline_download: "1000" },
    });
  });

  it.each([
    { name: "two zero uploads among the five newest leave three", zero_days: [6, 5], expected: true },
    { name: "three zero uploads among the five newest leave two", zero_days: [6, 5, 4], expected: false },
    { name: "a zero download also drops an entry", zero_days: [6, 5, 4], zero_field: "download_mbps", expected: false },
  ])("$name", ({ zero_days, zero_field = "upload_mbps", expected }) => {
    const history = [1, 2, 3, 4, 5, 6].map((day) =>
      earlier(day, 1000, 1000, zero_days.includes(day) ? { [zero_field]: 0 } : {}),
    );
    const finding = degraded(diagnose_result(result({ upload_mbps: 100, download_mbps: 900 }), history));
    expect(finding !== undefined).toBe(expected);
  });

  it("orders by time, not by list position or by text", () => {
    // x was written with a -05:00 offset: as text it looks oldest, in time it is newer than f.
    const history = [
      earlier(6, 1000, 1000, { id: "f", timestamp: "2026-02-06T00:00:00+00:00" }),
      earlier(8, 1000, 1000, { id: "d" }),
      earlier(5, 100, 100, { id: "x", timestamp: "2026-02-05T23:30:00-05:00" }),
      earlier(10, 1000, 1000, { id: "b" }),
      earlier(7, 1000, 1000, { id: "e" }),
      earlier(9, 1000, 1000, { id: "c" }),
    ];
    // Baseline = b, c, d, e, x: means (4 × 1000 + 100) / 5 = 820; S = 410 / 820.
    expect(degraded(diagnose_result(result({ upload_mbps: 410, download_mbps: 1000 }), history))).toEqual({
      code: "speed_degradation",
      level: "warning",
      params: { pct: 50, baseline_upload: "820", baseline_download: "820" },
    });
  });

  it("ignores other peers and the result itself", () => {
    const history = [
      result({ upload_mbps: 10, download_mbps: 10 }), // the shown result, already stored
      earlier(1, 1000, 1000, { remote_ip: "192.168.1.6" }),
      earlier(2, 1000, 1000, { remote_ip: "192.168.1.6" }),
      earlier(3, 1000, 1000),
      earlier(4, 1000, 1000),
    ];
    expect(degraded(diagnose_result(result({ upload_mbps: 10, download_mbps: 10 }), history))).toBeUndefined();
  });

  it.each([
    { upload: 750, download: 1000, expected: undefined },
    { upload: 749, download: 1000, expected: { level: "warning", pct: 25 } },
    { upload: 1000, download: 500, expected: { level: "warning", pct: 50 } },
    { upload: 1000, download: 499, expected: { level: "error", pct: 50 } },
    { upload: 1200, download: 300, expected: { level: "error", pct: 70 } },
  ])("U $upload, D $download against 1000/1000", ({ upload, download, expected }) => {
    const history = [1, 2, 3].map((day) => earlier(day, 1000, 1000));
    const finding = degraded(diagnose_result(result({ upload_mbps: upload, download_mbps: download }), history));
    expect(finding && { level: finding.level, pct: finding.params.pct }).toEqual(expected);
  });
});

describe("diagnose_result connection count", () => {
  it.each([
    { count: 0, expected: undefined },
    { count: 500, expected: undefined },
    { count: 501, expected: "warning" },
    { count: 2000, expected: "warning" },
    { count: 2001, expected: "error" },
  ])("N $count", ({ count, expected }) => {
    const finding = only(diagnose_result(result(), [], count));
    expect(finding?.level).toEqual(expected);
    if (finding) expect(finding).toEqual({ code: "high_connection_count", level: expected, params: { count } });
  });
});

describe("diagnose_result unusable figures", () => {
  it.each([
    { name: "absent upload", overrides: { upload_mbps: undefined } },
    { name: "absent jitter", overrides: { latency_jitter_ms: undefined } },
    { name: "NaN download", overrides: { download_mbps: NaN } },
    { name: "infinite latency", overrides: { latency_avg_ms: Infinity } },
  ])("$name gives no findings even where other rules would fire", ({ overrides }) => {
    const slow = result({
      upload_mbps: 50,
      download_mbps: 100,
      latency_avg_ms: 30,
      latency_jitter_ms: 9,
      latency_median_ms: 30,
      download_loaded_p50_ms: 900,
      load_grade: "F",
    });
    expect(diagnose_result({ ...slow, ...overrides } as TestResult, [], 5000)).toEqual([]);
  });

  it("counts a null figure as 0", () => {
    const findings = diagnose_result(result({ latency_avg_ms: null as unknown as number, upload_mbps: 100 }));
    // With L = 0 the link is wired-like: R = 100 / 900 is an asymmetry error.
    expect(codes(findings)).toEqual(["asymmetric_speed"]);
  });
});

describe("diagnose_result ordering", () => {
  it("shows errors, then warnings, then infos, rule order within a level", () => {
    const findings = diagnose_result(
      result({ upload_mbps: 120, download_mbps: 140, latency_avg_ms: 6, latency_jitter_ms: 7 }),
    );
    expect(findings.map((f) => [f.code, f.level])).toEqual([
      ["jitter_high", "error"],
      ["latency_elevated", "warning"],
      ["possible_100m", "info"],
    ]);
  });

  it("keeps rule order among findings of the same level", () => {
    const history = [1, 2, 3].map((day) => earlier(day, 1000, 1000));
    const findings = diagnose_result(
      result({
        upload_mbps: 100,
        download_mbps: 400,
        latency_avg_ms: 30,
        latency_jitter_ms: 9,
        latency_median_ms: 30,
        upload_loaded_p50_ms: 700,
        load_grade: "F",
      }),
      history,
      3000,
    );
    expect(codes(findings)).toEqual([
      "asymmetric_speed_wifi",
      "latency_high",
      "jitter_high",
      "bufferbloat",
      "speed_degradation",
      "high_connection_count",
    ]);
  });
});
