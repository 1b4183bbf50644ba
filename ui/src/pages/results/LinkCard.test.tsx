import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { sampleResult } from "../../testing/sampleResult";
import LinkCard from "./LinkCard";
import ResultsView from "./ResultsView";
import { renderStatic, textsOf } from "./renderStatic";

/** This computer on 5 GHz Wi-Fi, the peer "nas" wired at a gigabit; the Wi-Fi sets the ceiling. */
const MEASURED = sampleResult({
  upload_mbps: 540.2,
  download_mbps: 498.7,
  local_link_kind: "wireless",
  local_link_mbps: 866,
  local_wifi_freq_mhz: 5180,
  local_wifi_signal_dbm: -58,
  local_wifi_tx_mbps: 866,
  local_wifi_rx_mbps: 780,
  peer_link_kind: "wired",
  peer_link_mbps: 1000,
  link_ceiling_mbps: 815.3,
  upload_retrans_pct: 0.004,
  download_retrans_pct: 0.31,
});

function shown(result: TestResult, language = "en") {
  const html = renderStatic(<LinkCard result={result} />, language);
  return {
    html,
    heading: textsOf(html, "link-heading"),
    names: textsOf(html, "link-end-name"),
    details: textsOf(html, "link-end-detail"),
    kinds: [...html.matchAll(/class="link-end link-end-\w+" data-kind="(\w+)"/g)].map((m) => m[1]),
    ceiling: textsOf(html, "link-ceiling-value"),
    rows: { name: textsOf(html, "link-row-name"), share: textsOf(html, "link-row-share"), retrans: textsOf(html, "link-row-retrans") },
    limit: textsOf(html, "link-limit"),
  };
}

describe("LinkCard", () => {
  it("draws the path from this computer to the peer, with each end's link as a user would tell it", () => {
    const card = shown(MEASURED);
    expect(card.heading).toEqual(["Link"]);
    expect(card.names).toEqual(["This computer", "nas"]);
    expect(card.details).toEqual(["Wi-Fi 5 GHz, \u221258 dBm, 866 Mbit/s", "wired 1 Gbit/s"]);
    expect(card.kinds).toEqual(["wireless", "wired"]);
  });

  it("shows the ceiling, each direction's share of it and its retransmissions, and what limited the test", () => {
    const card = shown(MEASURED);
    expect(card.ceiling).toEqual(["815.3 Mbps"]);
    expect(card.rows).toEqual({ name: ["↑ Upload", "↓ Download"], share: ["66 %", "61 %"], retrans: ["0.00 %", "0.31 %"] });
    expect(card.limit).toEqual(["Both directions were limited by the Wi-Fi radio rate."]);
    // The bar stops at the card's edge even for a figure above the ceiling.
    expect(shown({ ...MEASURED, upload_mbps: 900 }).html).toContain('style="width:100%"');
  });

  it("reads the path as an ordered list with the ends named, and the stretch between said in words", () => {
    const { html } = shown(MEASURED);
    expect(html).toContain('<ol class="link-path" aria-label="Path of the test">');
    expect(textsOf(html, "visually-hidden")).toEqual([": ", "the network in between, not measured", ": ", "Direction"]);
    expect(html).toContain('aria-labelledby="link-card-heading"');
    expect(html.match(/<svg[^>]*aria-hidden="true"/g)).toHaveLength(2);
  });

  it("shows an older peer's side as unknown, and what cannot be judged as not measured", () => {
    const card = shown({
      ...MEASURED,
      peer_link_kind: null,
      peer_link_mbps: null,
      link_ceiling_mbps: null,
      download_retrans_pct: null,
    });
    expect(card.details).toEqual(["Wi-Fi 5 GHz, \u221258 dBm, 866 Mbit/s", "unknown"]);
    expect(card.kinds).toEqual(["wireless", "unknown"]);
    expect(card.ceiling).toEqual(["—"]);
    expect(card.rows.share).toEqual(["—", "—"]);
    expect(card.rows.retrans).toEqual(["0.00 %", "—"]);
    // Without the ceiling, the Wi-Fi's own rates still tell what held the test back.
    expect(card.limit).toEqual(["Both directions were limited by the Wi-Fi radio rate."]);
  });

  it.each([
    ["a run stored before links were recorded", sampleResult()],
    ["a run whose link fields are all null", sampleResult({ local_link_kind: null, peer_link_kind: null, link_ceiling_mbps: null })],
  ])("is absent for %s", (_name, result) => {
    expect(renderStatic(<LinkCard result={result} />)).toBe("");
  });

  it("speaks German", () => {
    const card = shown(MEASURED, "de");
    expect(card.heading).toEqual(["Verbindung"]);
    expect(card.names).toEqual(["Dieser Computer", "nas"]);
    expect(card.details).toEqual(["WLAN 5 GHz, \u221258 dBm, 866 Mbit/s", "kabelgebunden 1 Gbit/s"]);
    expect(card.limit).toEqual(["Beide Richtungen waren begrenzt durch die Funkrate des WLANs."]);
  });

  it("sits in the Results view after the responsiveness card, before the diagnosis", () => {
    const html = renderStatic(<ResultsView result={MEASURED} chartData={[]} kind="stored" />);
    const at = (marker: string) => html.indexOf(marker);
    expect(at('data-testid="link-card"')).toBeGreaterThan(at('data-testid="responsiveness"'));
    expect(at('data-testid="link-card"')).toBeLessThan(at('data-testid="diagnosis"'));
    expect(renderStatic(<ResultsView result={sampleResult()} chartData={[]} />)).not.toContain("link-card");
  });
});
