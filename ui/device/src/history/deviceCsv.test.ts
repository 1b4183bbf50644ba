import { describe, expect, it } from "vitest";
import { RESULT } from "../testing/sampleRunResult";
import { csvTextField, deviceRunsCsv, figureField } from "./deviceCsv";
import { deviceRunOf } from "./deviceRuns";

describe("csvTextField", () => {
  it.each([
    ["nas", "nas"],
    ["", ""],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["cr\rhere", '"cr\rhere"'],
    ["Küche 厨房", "Küche 厨房"],
    ["semi;colon", "semi;colon"],
  ])("%j → %j", (text, field) => {
    expect(csvTextField(text)).toBe(field);
  });
});

describe("figureField", () => {
  // As the computer's export: the exact binary value rounded, an exact tie to even.
  it.each([
    [0, "0.00"],
    [94.12, "94.12"],
    [93.5, "93.50"],
    [0.125, "0.12"],
    [0.375, "0.38"],
    [0.625, "0.62"],
    [0.875, "0.88"],
    [2.675, "2.67"], // just below the tie in binary
    [1.005, "1.00"],
    [0.005, "0.01"], // just above the tie in binary
    [941.999, "942.00"],
    [12345.625, "12345.62"],
    [-0.125, "-0.12"],
  ])("%d → %s", (value, text) => {
    expect(figureField(value)).toBe(text);
  });
});

describe("deviceRunsCsv", () => {
  it("writes the header of the keys and one row per run, absent values empty", () => {
    const first = deviceRunOf(RESULT, new Date(Date.UTC(2025, 0, 2, 3, 4, 5)), 'Kitchen, "left"', "Chrome 131 on Android");
    const second = deviceRunOf(
      { ...RESULT, server_name: "nas\nbox", latency_median_ms: null, load_grade: null },
      new Date(Date.UTC(2025, 0, 3)),
      "",
      "Firefox 133 on Linux",
    );
    expect(deviceRunsCsv([first, second])).toBe(
      "timestamp,place,server_name,download_mbps,upload_mbps,latency_median_ms,latency_jitter_ms," +
        "download_loaded_p50_ms,upload_loaded_p50_ms,load_grade,duration_secs,streams,browser\n" +
        '2025-01-02T03:04:05.000Z,"Kitchen, ""left""",nas,94.12,93.50,0.42,0.05,12.50,,B,10,6,Chrome 131 on Android\n' +
        '2025-01-03T00:00:00.000Z,,"nas\nbox",94.12,93.50,,0.05,12.50,,,10,6,Firefox 133 on Linux\n',
    );
  });

  it("is only the header when there are no runs", () => {
    expect(deviceRunsCsv([]).split("\n")).toHaveLength(2);
  });
});
