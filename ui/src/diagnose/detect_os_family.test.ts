import { describe, expect, it } from "vitest";
import { detect_os_family } from "./detect_os_family";

describe("detect_os_family", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "other"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko)", "other"],
    ["Mozilla/5.0 (Linux; ANDROID 9) Windows-like", "other"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "other"],
    // Case-sensitive for the two desktop names, unlike the Android check.
    ["something windows nt", "other"],
    ["some linux box", "other"],
    ["", "other"],
  ])("%s → %s", (user_agent, family) => {
    expect(detect_os_family(user_agent)).toBe(family);
  });
});
