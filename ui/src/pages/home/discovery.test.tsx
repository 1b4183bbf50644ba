import { describe, expect, it } from "vitest";
import type { Peer } from "../../bridge/records";
import { renderStatic } from "../results/renderStatic";
import { discoveryProblem } from "./discoveryStatus";
import PeerList from "./PeerList";

describe("discoveryProblem", () => {
  it.each([
    [{ available: true }, undefined],
    [null, undefined],
    ["no", undefined],
    [
      { available: false, reason: "no-responder", detail: "avahi: Daemon not running" },
      { available: false, reason: "no-responder", detail: "avahi: Daemon not running" },
    ],
    [{ available: false, reason: "failed", detail: "x" }, { available: false, reason: "failed", detail: "x" }],
    // a reason this interface does not know reads as a failure with the backend's text
    [{ available: false, reason: "later", detail: 5 }, { available: false, reason: "failed", detail: "" }],
  ])("%j → %j", (status, problem) => {
    expect(discoveryProblem(status)).toEqual(problem);
  });
});

describe("PeerList without discovery", () => {
  const noResponder = { available: false, reason: "no-responder", detail: "" } as const;

  it.each([
    ["en", "Discovery is unavailable", "No mDNS responder (avahi-daemon) is running", "Tests by address still work"],
    ["de", "Suche nach Peers nicht verfügbar", "kein mDNS-Responder (avahi-daemon)", "Tests per Adresse funktionieren"],
    ["zh-CN", "设备发现不可用", "mDNS 响应程序（avahi-daemon）", "按地址测试仍然可用"],
  ])("says the cause, the command and the way by address instead of No peers found (%s)", (lang, title, cause, direct) => {
    const html = renderStatic(<PeerList peers={[]} onStart={() => undefined} discoveryProblem={noResponder} />, lang);
    expect(html).toContain(title);
    expect(html).toContain(cause);
    expect(html).toContain('<code class="discovery-command">sudo systemctl start avahi-daemon</code>');
    expect(html).toContain(direct);
    expect(html).not.toContain("No peers found");
    expect(html).not.toContain("empty-state");
  });

  it("shows the backend's text for another failure", () => {
    const html = renderStatic(
      <PeerList peers={[]} onStart={() => undefined} discoveryProblem={{ available: false, reason: "failed", detail: "bind: <denied>" }} />,
    );
    expect(html).toContain("Peer discovery could not start.");
    expect(html).toContain("bind: &lt;denied&gt;");
    expect(html).not.toContain("systemctl");
  });

  it("still lists the peers it has, and says No peers found while discovery works", () => {
    const peer: Peer = { id: "p", name: "nas", ip: "10.0.0.2", port: 15201, version: null, proto: 2 };
    expect(renderStatic(<PeerList peers={[peer]} onStart={() => undefined} discoveryProblem={noResponder} />)).toContain(
      "peer-card",
    );
    expect(renderStatic(<PeerList peers={[]} onStart={() => undefined} />)).toContain("No peers found");
  });
});
