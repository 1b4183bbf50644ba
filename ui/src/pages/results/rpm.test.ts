import { describe, expect, it } from "vitest";
import { rpmBand } from "./rpm";

describe("rpmBand", () => {
  it.each([
    [0, "poor"],
    [299.9, "poor"],
    [300, "fair"],
    [999.9, "fair"],
    [1000, "good"],
    [6000, "good"],
    [6000.1, "excellent"],
  ] as const)("%d RPM is %s", (rpm, band) => {
    expect(rpmBand(rpm)).toBe(band);
  });
});
