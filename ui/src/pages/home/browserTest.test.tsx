import qrcode from "qrcode-generator";
import { describe, expect, it } from "vitest";
import { browserTestStatus } from "../../shell/browserTest";
import { renderStatic } from "../results/renderStatic";
import BrowserTestCard from "./BrowserTestCard";
import { QR_MARGIN, qrPath } from "./qrPath";

const URLS = ["http://192.168.1.20:15201/", "http://[fd00::5]:15201/"];

describe("browserTestStatus", () => {
  it.each([
    [{ enabled: true, urls: URLS }, { enabled: true, urls: URLS }],
    [{ enabled: false, urls: [] }, { enabled: false, urls: [] }],
    [{ enabled: true }, { enabled: true, urls: [] }],
    // only plain page addresses become links
    [
      { enabled: true, urls: [5, "javascript:alert(1)", "http://a b/", "https://10.0.0.1/", "http://10.0.0.1:15201/x", URLS[0]] },
      { enabled: true, urls: [URLS[0]] },
    ],
    [{ enabled: "yes", urls: URLS }, undefined],
    [null, undefined],
    ["on", undefined],
  ])("%j → %j", (answer, status) => {
    expect(browserTestStatus(answer)).toEqual(status);
  });
});

describe("BrowserTestCard", () => {
  it.each([
    ["en", "Test from a phone or tablet", "QR code of http://192.168.1.20:15201/"],
    ["de", "Vom Handy oder Tablet testen", "QR-Code von http://192.168.1.20:15201/"],
    ["zh-CN", "用手机或平板测试", "http://192.168.1.20:15201/ 的二维码"],
  ])("links every address and draws the first as a QR code (%s)", (lang, title, qrLabel) => {
    const html = renderStatic(<BrowserTestCard status={{ enabled: true, urls: URLS }} />, lang);
    expect(html).toContain(title);
    for (const url of URLS) expect(html).toContain(`href="${url}"`);
    expect(html).toContain(`aria-label="${qrLabel}"`);
    expect(html).not.toContain("Switched off");
  });

  it("says that it is switched off and where to change that, without addresses", () => {
    const html = renderStatic(<BrowserTestCard status={{ enabled: false, urls: URLS }} />);
    expect(html).toContain("Switched off: other devices cannot test this computer from a browser.");
    expect(html).toContain('href="/settings"');
    expect(html).not.toContain("15201");
    expect(html).not.toContain("browser-test-qr");
  });

  it("says so when there is no address to open", () => {
    const html = renderStatic(<BrowserTestCard status={{ enabled: true, urls: [] }} />);
    expect(html).toContain("no network address");
    expect(html).not.toContain("browser-test-qr");
  });

  it("shows nothing while the backend has not answered or cannot", () => {
    expect(renderStatic(<BrowserTestCard status={undefined} />)).toBe("");
  });
});

describe("qrPath", () => {
  it("draws each dark module once inside the quiet zone", () => {
    const code = qrcode(0, "M");
    code.addData(URLS[0]);
    code.make();
    const count = code.getModuleCount();
    const { size, d } = qrPath(code);
    expect(size).toBe(count + 2 * QR_MARGIN);
    let dark = 0;
    for (let row = 0; row < count; row++) for (let col = 0; col < count; col++) if (code.isDark(row, col)) dark++;
    const squares = [...d.matchAll(/M(\d+) (\d+)h1v1h-1z/g)];
    expect(squares).toHaveLength(dark);
    expect(squares.map((m) => m[0]).join("")).toBe(d);
    // the top-left finder pattern's corner module is dark, just inside the margin
    expect(d.startsWith(`M${QR_MARGIN} ${QR_MARGIN}h1v1h-1z`)).toBe(true);
  });
});
