import { describe, expect, it } from "vitest";
import { renderStatic, textsOf } from "../pages/results/renderStatic";
import type { Finding } from "./diagnose_result";
import { FindingList } from "./DiagnosisPanel";

const FINDINGS: Finding[] = [
  { code: "jitter_high", level: "error", params: { ms: "7.0" } },
  { code: "speed_degradation", level: "warning", params: { pct: 40, baseline_upload: "940", baseline_download: "941" } },
  { code: "possible_100m", level: "info", params: { mbps: "95" } },
];

describe("FindingList", () => {
  it("shows each finding's title after its level, as a mark and in words, with its detail, in order", () => {
    const html = renderStatic(<FindingList findings={FINDINGS} family="linux" />);
    expect(textsOf(html, "finding-title")).toEqual([
      "✕Problem: High Jitter",
      "!Warning: Speed Degradation Detected",
      "iNote: Possible 100 Mbps Connection",
    ]);
    expect(textsOf(html, "finding-detail")[1]).toBe(
      "Current speeds are 40% below your recent baseline with this peer (baseline: ↑940 / ↓941 Mbps). This peer previously performed better.",
    );
    expect([...html.matchAll(/class="finding finding-(\w+)"/g)].map((m) => m[1])).toEqual(["error", "warning", "info"]);
  });

  it.each([
    ["windows", "Check actual link speed: PowerShell → Get-NetAdapter | Select Name, LinkSpeed."],
    ["linux", "Check link speed: ethtool eth0 | grep Speed."],
    ["other", "Check your NIC and switch port both support Gigabit."],
  ] as const)("takes the fix text of the %s family", (family, start) => {
    const html = renderStatic(<FindingList findings={[FINDINGS[2]]} family={family} />);
    expect(textsOf(html, "finding-fix")[0].startsWith(start)).toBe(true);
  });

  it("inserts the values in the fix texts too, in another language", () => {
    const count: Finding = { code: "high_connection_count", level: "warning", params: { count: 501 } };
    const html = renderStatic(<FindingList findings={[count]} family="other" />, "de");
    expect(textsOf(html, "finding-detail")[0]).toContain("501");
    expect(textsOf(html, "finding-title")[0]).toBe("!Warnung: Hohe Anzahl aktiver Verbindungen");
  });

  it("says which end or direction a finding speaks of, beside its title and in its key", () => {
    const findings: Finding[] = [
      { code: "half_duplex", level: "error", subject: "peer", params: {} },
      { code: "link_errors", level: "warning", subject: "local", params: { crc: 3, collisions: 0 } },
      { code: "path_loss", level: "warning", subject: "upload", params: { pct: "2.50", share: 53 } },
      { code: "path_loss", level: "warning", subject: "download", params: { pct: "1.20", share: 61 } },
    ];
    const html = renderStatic(<FindingList findings={findings} family="linux" />);
    expect(textsOf(html, "finding-title")).toEqual([
      "✕Problem: Half Duplex · peer",
      "!Warning: Errors on the Link · this computer",
      "!Warning: Loss on the Path · upload",
      "!Warning: Loss on the Path · download",
    ]);
    expect(textsOf(html, "finding-detail")[2]).toBe(
      "TCP retransmitted 2.50% of its data segments, and the throughput reached only 53% of the link's ceiling. Losses make TCP slow down: somewhere on the path packets are dropped or damaged.",
    );
    expect(textsOf(renderStatic(<FindingList findings={findings.slice(0, 1)} family="other" />, "zh-CN"), "finding-title")).toEqual([
      "✕问题: 半双工 · 目标设备",
    ]);
  });
});
