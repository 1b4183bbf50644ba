import { describe, expect, it } from "vitest";
import { renderStatic, textsOf } from "../results/renderStatic";
import TestFailed from "./TestFailed";

describe("TestFailed", () => {
  it("shows the refusal of a second test in the user's language", () => {
    const cases = [
      ["en", "Another test is already running on this computer. Wait until it has finished, then start this one again."],
      ["de", "Auf diesem Computer läuft bereits ein anderer Test. Warte, bis er fertig ist, und starte diesen dann erneut."],
      ["zh-CN", "本机上已有另一个测试正在运行。请等待其完成后再重新开始。"],
    ];
    for (const [language, shown] of cases) {
      const html = renderStatic(<TestFailed text="Another test is already running" />, language);
      expect({ language, text: textsOf(html, "test-failed-text") }).toEqual({ language, text: [shown] });
    }
  });

  it("shows every other text exactly as the backend wrote it, also one that only resembles the refusal", () => {
    for (const text of [
      "Latency connect failed: Connection refused",
      "Another test is already running.",
      " Another test is already running",
      "test.already_running",
    ]) {
      expect(textsOf(renderStatic(<TestFailed text={text} />, "de"), "test-failed-text")).toEqual([text]);
    }
  });
});
