import { describe, expect, it } from "vitest";
import { renderStatic } from "../results/renderStatic";
import ServiceSwitch from "./ServiceSwitch";

const switchTo = () => Promise.resolve(true);

describe("the iperf3 switch", () => {
  it.each([
    [true, "en", "Answer iperf3 clients"],
    [false, "de", "iperf3-Clients antworten"],
    [true, "zh-CN", "应答 iperf3 客户端"],
  ])("is a labelled switch showing on=%s (%s)", (enabled, lang, label) => {
    const html = renderStatic(
      <ServiceSwitch testId="iperf3-setting" texts="iperf3" enabled={enabled} switchTo={switchTo} />,
      lang,
    );
    const input = html.match(/<input[^>]*>/)![0];
    expect(input).toContain('role="switch"');
    expect(input.includes("checked")).toBe(enabled);
    expect(html).toContain(`<span>${label}</span>`);
  });
});
