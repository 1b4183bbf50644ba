import { describe, expect, it } from "vitest";
import { dataText, isLoopbackHost, latencyText, rateText } from "./figures";

describe("isLoopbackHost", () => {
  it.each([
    ["localhost", true],
    ["LOCALHOST", true],
    ["app.localhost", true],
    ["127.0.0.1", true],
    ["127.1.2.3", true],
    ["[::1]", true],
    ["::1", true],
    ["192.168.1.20", false],
    ["[fd00::5]", false],
    ["nas.local", false],
    ["127.0.0.1.example", false],
  ])("%s → %s", (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback);
  });
});

describe("figure texts", () => {
  it.each([
    [dataText(0), "0 kB"],
    [dataText(999_499), "999 kB"],
    [dataText(240_000_000), "240 MB"],
    [dataText(1_234_567_890), "1.23 GB"],
    [rateText(94.15), "94.2"],
    [latencyText(0.125), "0.13"],
    [latencyText(null), "—"],
  ])("%s is %s", (text, expected) => {
    expect(text).toBe(expected);
  });
});
