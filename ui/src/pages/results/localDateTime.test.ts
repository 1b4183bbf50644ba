import { describe, expect, it } from "vitest";
import { localDateTime } from "./localDateTime";

describe("localDateTime", () => {
  it.each([
    ["2026-03-01T12:34:56.789+00:00", "de-DE", /^[12]\.3\.2026, \d{2}:\d{2}:56$/],
    ["2026-03-01T12:34:56+00:00", "en-US", /^(2\/28|3\/1|3\/2)\/2026, \d{1,2}:\d{2}:56 (AM|PM)$/],
  ])("%s in the regional format of %s", (timestamp, locale, pattern) => {
    expect(localDateTime(timestamp, locale)).toMatch(pattern);
  });

  it("shows text that is no date unchanged", () => {
    expect(localDateTime("yesterday")).toBe("yesterday");
  });
});
