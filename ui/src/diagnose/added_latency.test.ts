import { describe, expect, it } from "vitest";
import { added_latency_ms, worst_added_latency_ms } from "./added_latency";

describe("added_latency_ms", () => {
  it.each([
    { loaded: 42.5, idle: 0.5, expected: 42 },
    { loaded: 0.5, idle: 0.5, expected: 0 },
    // A loaded median below the idle one adds nothing rather than a negative delay.
    { loaded: 0.4, idle: 0.5, expected: 0 },
    { loaded: null, idle: 0.5, expected: undefined },
    { loaded: 12, idle: null, expected: undefined },
    { loaded: undefined, idle: 0.5, expected: undefined },
    { loaded: NaN, idle: 0.5, expected: undefined },
    { loaded: 12, idle: Infinity, expected: undefined },
  ])("loaded $loaded over idle $idle → $expected", ({ loaded, idle, expected }) => {
    expect(added_latency_ms(loaded, idle)).toBe(expected);
  });
});

describe("worst_added_latency_ms", () => {
  it.each([
    { upload: 10.5, download: 250.5, expected: 250 },
    { upload: 250.5, download: 10.5, expected: 250 },
    // A direction without samples leaves the other one to speak.
    { upload: null, download: 30.5, expected: 30 },
    { upload: 30.5, download: null, expected: 30 },
    { upload: null, download: null, expected: undefined },
  ])("upload p50 $upload, download p50 $download → $expected", ({ upload, download, expected }) => {
    const result = { latency_median_ms: 0.5, upload_loaded_p50_ms: upload, download_loaded_p50_ms: download };
    expect(worst_added_latency_ms(result)).toBe(expected);
  });

  it("has nothing to say without the idle median", () => {
    expect(
      worst_added_latency_ms({ latency_median_ms: null, upload_loaded_p50_ms: 40, download_loaded_p50_ms: 40 }),
    ).toBeUndefined();
  });
});
