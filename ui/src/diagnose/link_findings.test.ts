import { describe, expect, it } from "vitest";
import type { TestResult } from "../bridge/records";
import { sampleResult } from "../testing/sampleResult";
import { diagnose_result, type Finding } from "./diagnose_result";

/** Both ends wired at a gigabit, MTU 1500 over IPv4: 941.5 Mbit/s of TCP payload at most. */
const GIGABIT: Partial<TestResult> = {
  local_link_kind: "wired",
  local_link_mbps: 1000,
  peer_link_kind: "wired",
  peer_link_mbps: 1000,
  link_ceiling_mbps: 941.5,
  local_link_mtu: 1500,
  peer_link_mtu: 1500,
  upload_retrans_pct: 0,
  download_retrans_pct: 0,
};

/** This computer on 5 GHz Wi-Fi sending at 866.7 and receiving at 780 Mbit/s, the peer wired. */
const WIFI: Partial<TestResult> = {
  ...GIGABIT,
  local_link_kind: "wireless",
  local_link_mbps: 866.7,
  local_wifi_freq_mhz: 5180,
  local_wifi_width_mhz: 80,
  local_wifi_signal_dbm: -58,
  local_wifi_tx_mbps: 866.7,
  local_wifi_rx_mbps: 780,
  link_ceiling_mbps: 816,
};

/** The findings of one code for a result of `base` with `overrides`. */
function findingsOf(code: Finding["code"], base: Partial<TestResult>, overrides: Partial<TestResult>): Finding[] {
  return diagnose_result(sampleResult({ ...base, ...overrides })).filter((finding) => finding.code === code);
}

describe("link findings: each fires on its figures and stays quiet without them", () => {
  it.each<{ name: string; base?: Partial<TestResult>; code: Finding["code"]; overrides: Partial<TestResult>; expected: Finding[] }>([
    {
      name: "both directions at 90 % of the ceiling",
      code: "link_at_ceiling",
      overrides: { upload_mbps: 900, download_mbps: 850 },
      expected: [{ code: "link_at_ceiling", level: "info", params: { speed: "1 Gbit/s", pct: 90, ceiling: "941.5" } }],
    },
    {
      name: "one direction just below 90 %",
      code: "link_at_ceiling",
      overrides: { upload_mbps: 900, download_mbps: 840 },
      expected: [],
    },
    {
      name: "a 100 Mbit/s link where both ends offer a gigabit",
      code: "link_below_advertised",
      overrides: { local_link_mbps: 100, local_link_common_mbps: 1000, link_ceiling_mbps: 94.1, upload_mbps: 94, download_mbps: 94 },
      expected: [
        { code: "link_below_advertised", level: "warning", subject: "local", params: { speed: "100 Mbit/s", common: "1 Gbit/s" } },
      ],
    },
    {
      name: "a gigabit link where both ends offer a gigabit",
      code: "link_below_advertised",
      overrides: { local_link_common_mbps: 1000, peer_link_common_mbps: 1000 },
      expected: [],
    },
    {
      name: "a 2.5G adapter on a gigabit switch port",
      code: "port_offers_less",
      overrides: { peer_link_common_mbps: 1000, peer_link_supported_mbps: 2500 },
      expected: [{ code: "port_offers_less", level: "info", subject: "peer", params: { common: "1 Gbit/s", supported: "2.5 Gbit/s" } }],
    },
    {
      name: "a link below what both offer, which the cable finding tells instead",
      code: "port_offers_less",
      overrides: { local_link_mbps: 100, local_link_common_mbps: 1000, local_link_supported_mbps: 2500 },
      expected: [],
    },
    {
      name: "the peer's link at half duplex",
      code: "half_duplex",
      overrides: { local_link_duplex: "full", peer_link_duplex: "half" },
      expected: [{ code: "half_duplex", level: "error", subject: "peer", params: {} }],
    },
    {
      name: "both links at full duplex, however slow the test",
      code: "half_duplex",
      overrides: { local_link_duplex: "full", peer_link_duplex: "full", upload_mbps: 300, download_mbps: 900 },
      expected: [],
    },
    {
      name: "CRC errors counted during the test",
      code: "link_errors",
      overrides: { local_link_crc_errors: 12, local_link_collisions: null },
      expected: [{ code: "link_errors", level: "warning", subject: "local", params: { crc: 12, collisions: 0 } }],
    },
    {
      name: "no CRC errors nor collisions, only a carrier change",
      code: "link_errors",
      overrides: { local_link_crc_errors: 0, local_link_collisions: 0, local_link_carrier_changes: 1 },
      expected: [],
    },
    {
      name: "a signal of −74 dBm",
      base: WIFI,
      code: "wifi_weak_signal",
      overrides: { local_wifi_signal_dbm: -74 },
      expected: [{ code: "wifi_weak_signal", level: "warning", subject: "local", params: { signal: "\u221274 dBm" } }],
    },
    {
      name: "a signal of −81 dBm",
      base: WIFI,
      code: "wifi_weak_signal",
      overrides: { local_wifi_signal_dbm: -81 },
      expected: [{ code: "wifi_weak_signal", level: "error", subject: "local", params: { signal: "\u221281 dBm" } }],
    },
    { name: "a signal of −70 dBm", base: WIFI, code: "wifi_weak_signal", overrides: { local_wifi_signal_dbm: -70 }, expected: [] },
    {
      // The download reaches this computer at its receive rate: 500 of 780 is 64 %.
      name: "the download at 64 % of the receive rate",
      base: WIFI,
      code: "wifi_at_limit",
      overrides: { upload_mbps: 400, download_mbps: 500 },
      expected: [{ code: "wifi_at_limit", level: "info", subject: "local", params: { pct: 64, rate: "780 Mbit/s" } }],
    },
    { name: "both directions below 60 %", base: WIFI, code: "wifi_at_limit", overrides: { upload_mbps: 500, download_mbps: 460 }, expected: [] },
    {
      name: "a good signal with a third of the radio rate",
      base: WIFI,
      code: "wifi_contention",
      overrides: { upload_mbps: 200, download_mbps: 250 },
      expected: [
        { code: "wifi_contention", level: "warning", subject: "local", params: { pct: 32, rate: "780 Mbit/s", signal: "\u221258 dBm" } },
      ],
    },
    {
      // A 100 Mbit/s wired peer would hold the test back by itself: that says nothing of the Wi-Fi.
      name: "a third of the radio rate behind a slower wired peer",
      base: WIFI,
      code: "wifi_contention",
      overrides: { peer_link_mbps: 100, upload_mbps: 94, download_mbps: 94 },
      expected: [],
    },
    {
      name: "a third of the radio rate with a weak signal, which its own finding tells",
      base: WIFI,
      code: "wifi_contention",
      overrides: { local_wifi_signal_dbm: -72, upload_mbps: 200, download_mbps: 250 },
      expected: [],
    },
    {
      name: "2.5 % retransmitted at 53 % of the ceiling",
      code: "path_loss",
      overrides: { upload_retrans_pct: 2.5, upload_mbps: 500 },
      expected: [{ code: "path_loss", level: "warning", subject: "upload", params: { pct: "2.50", share: 53 } }],
    },
    {
      // A full link always drops a few packets: retransmissions alone are no fault.
      name: "2.5 % retransmitted at 85 % of the ceiling",
      code: "path_loss",
      overrides: { upload_retrans_pct: 2.5, upload_mbps: 800 },
      expected: [],
    },
    {
      name: "0.5 % retransmitted at 64 % of the ceiling",
      code: "path_loss_note",
      overrides: { download_retrans_pct: 0.5, download_mbps: 600 },
      expected: [{ code: "path_loss_note", level: "info", subject: "download", params: { pct: "0.50", share: 64 } }],
    },
    {
      name: "0.05 % retransmitted at 64 % of the ceiling",
      code: "path_loss_note",
      overrides: { download_retrans_pct: 0.05, download_mbps: 600 },
      expected: [],
    },
    {
      name: "the upload waiting for the peer's window 75 % of its busy time",
      code: "receive_window_limited",
      overrides: { upload_rwnd_limited_pct: 75, upload_mbps: 600 },
      expected: [{ code: "receive_window_limited", level: "warning", subject: "upload", params: { pct: 75 } }],
    },
    {
      name: "window-limited most of the time, yet at the ceiling",
      code: "receive_window_limited",
      overrides: { upload_rwnd_limited_pct: 75, upload_mbps: 900 },
      expected: [],
    },
    {
      name: "the download limited by the peer's send buffer 60 % of its busy time",
      code: "send_buffer_limited",
      overrides: { download_sndbuf_limited_pct: 60, download_mbps: 600 },
      expected: [{ code: "send_buffer_limited", level: "warning", subject: "download", params: { pct: 60 } }],
    },
    {
      name: "limited by the send buffer half the busy time",
      code: "send_buffer_limited",
      overrides: { download_sndbuf_limited_pct: 50, download_mbps: 600 },
      expected: [],
    },
    {
      name: "jumbo frames here, 1500 at the peer",
      code: "mtu_mismatch",
      overrides: { local_link_mtu: 9000 },
      expected: [{ code: "mtu_mismatch", level: "warning", params: { local: 9000, peer: 1500 } }],
    },
    { name: "the peer's MTU unknown", code: "mtu_mismatch", overrides: { local_link_mtu: 9000, peer_link_mtu: null }, expected: [] },
  ])("$code: $name", ({ base = GIGABIT, code, overrides, expected }) => {
    expect(findingsOf(code, base, overrides)).toEqual(expected);
  });
});

describe("link findings and older records", () => {
  it("finds nothing of the link in a record that has no link fields", () => {
    const older = sampleResult({ upload_mbps: 300, download_mbps: 900 });
    expect(diagnose_result(older).filter((finding) => finding.subject !== undefined)).toEqual([]);
  });

  it("judges only the side that reported: an older peer's side stays silent", () => {
    const peerUnknown = { ...GIGABIT, peer_link_kind: null, peer_link_mbps: null, peer_link_mtu: null, link_ceiling_mbps: null };
    const findings = diagnose_result(
      sampleResult({ ...peerUnknown, local_link_duplex: "half", upload_retrans_pct: 5, upload_mbps: 600, download_mbps: 700 }),
    );
    // The loss cannot be weighed against a ceiling nobody knows.
    expect(findings.map((finding) => [finding.code, finding.subject])).toEqual([["half_duplex", "local"]]);
  });

  it.each([
    { name: "without the links' speeds", overrides: {}, guessed: true },
    { name: "with only this computer's speed", overrides: { local_link_mbps: 100 }, guessed: true },
    { name: "with both links' speeds", overrides: { local_link_mbps: 100, peer_link_mbps: 1000 }, guessed: false },
  ])("guesses a 100 Mbit/s link from the throughput only $name", ({ overrides, guessed }) => {
    const findings = diagnose_result(sampleResult({ upload_mbps: 94, download_mbps: 94, ...overrides }));
    expect(findings.some((finding) => finding.code === "possible_100m")).toBe(guessed);
  });

  it("orders the link findings by level like the others, this computer before the peer", () => {
    const findings = diagnose_result(
      sampleResult({
        ...GIGABIT,
        local_link_crc_errors: 3,
        peer_link_crc_errors: 5,
        peer_link_duplex: "half",
        upload_mbps: 500,
        download_mbps: 600,
        upload_retrans_pct: 0.4,
      }),
    );
    expect(findings.map((finding) => [finding.code, finding.level, finding.subject])).toEqual([
      ["half_duplex", "error", "peer"],
      ["link_errors", "warning", "local"],
      ["link_errors", "warning", "peer"],
      ["path_loss_note", "info", "upload"],
    ]);
  });
});
