import { describe, expect, it } from "vitest";
import { bandText, linkSpeedText, signalText } from "./linkUnits";

describe("link units", () => {
  it.each([
    [1000, "1 Gbit/s"],
    [2500, "2.5 Gbit/s"],
    [10000, "10 Gbit/s"],
    [100, "100 Mbit/s"],
    [866.7, "867 Mbit/s"],
    [1201, "1201 Mbit/s"],
    [6.5, "6.5 Mbit/s"],
  ])("a link of %d Mbit/s reads %s", (mbps, text) => {
    expect(linkSpeedText(mbps)).toBe(text);
  });

  it.each([
    [-58, "\u221258 dBm"],
    [-70.4, "\u221270 dBm"],
    [-0.2, "0 dBm"],
    [3, "3 dBm"],
  ])("a signal of %d dBm reads %s", (dbm, text) => {
    expect(signalText(dbm)).toBe(text);
  });

  it.each([
    [2412, "2.4 GHz"],
    [2484, "2.4 GHz"],
    [5180, "5 GHz"],
    [5825, "5 GHz"],
    [5955, "6 GHz"],
    [7115, "6 GHz"],
    [58320, "60 GHz"],
    [3660, "3660 MHz"],
  ])("a channel at %d MHz lies in %s", (mhz, text) => {
    expect(bandText(mhz)).toBe(text);
  });
});
