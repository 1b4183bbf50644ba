import { describe, expect, it } from "vitest";
import { renderStatic } from "../results/renderStatic";
import BrowserTestSwitch from "./BrowserTestSwitch";

const switchTo = () => Promise.resolve(true);

describe("BrowserTestSwitch", () => {
  it.each([
    [true, "en", "Let other devices on this network test this computer"],
    [false, "de", "Anderen Geräten in diesem Netzwerk erlauben, diesen Computer zu testen"],
    [true, "zh-CN", "允许此网络中的其他设备测试这台电脑"],
  ])("is a labelled switch showing on=%s (%s)", (enabled, lang, label) => {
    const html = renderStatic(<BrowserTestSwitch status={{ enabled, urls: [] }} switchTo={switchTo} />, lang);
    const input = html.match(/<input[^>]*>/)![0];
    expect(input).toContain('role="switch"');
    expect(input.includes("checked")).toBe(enabled);
    expect(html).toMatch(new RegExp(`<label[^>]*>${input.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}<span>${label}</span></label>`));
  });

  it("is absent while the backend has not answered or cannot", () => {
    expect(renderStatic(<BrowserTestSwitch status={undefined} switchTo={switchTo} />)).toBe("");
  });
});
