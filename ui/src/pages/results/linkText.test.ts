import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { createI18n } from "../../i18n/setup";
import { limitSentence, sideText } from "./linkText";

const en = createI18n("en").t;

describe("sideText", () => {
  it.each<[string, Partial<TestResult>, string]>([
    [
      "Wi-Fi with band, signal and rate",
      { local_link_kind: "wireless", local_link_mbps: 866, local_wifi_freq_mhz: 5180, local_wifi_signal_dbm: -58 },
      "Wi-Fi 5 GHz, \u221258 dBm, 866 Mbit/s",
    ],
    [
      "Wi-Fi with its channel width",
      { local_link_kind: "wireless", local_link_mbps: 1201, local_wifi_freq_mhz: 5955, local_wifi_width_mhz: 160 },
      "Wi-Fi 6 GHz, 160 MHz, 1201 Mbit/s",
    ],
    ["Wi-Fi that reported nothing more", { local_link_kind: "wireless" }, "Wi-Fi"],
    ["a wired gigabit", { local_link_kind: "wired", local_link_mbps: 1000, local_link_mtu: 1500, local_link_duplex: "full" }, "wired 1 Gbit/s"],
    [
      "a wired link at half duplex with jumbo frames",
      { local_link_kind: "wired", local_link_mbps: 100, local_link_duplex: "half", local_link_mtu: 9000 },
      "wired 100 Mbit/s, half duplex, MTU 9000",
    ],
    ["a wired link of unknown speed", { local_link_kind: "wired", local_link_mbps: null }, "wired"],
    ["a virtual link", { local_link_kind: "virtual", local_link_mbps: 10000 }, "virtual 10 Gbit/s"],
    ["loopback", { local_link_kind: "loopback" }, "loopback (this same computer)"],
    ["a kind the backend could not tell", { local_link_kind: "unknown", local_link_mbps: 1000 }, "unknown"],
    ["an end that said nothing (an older peer)", { local_link_kind: null }, "unknown"],
    ["a record without the fields", {}, "unknown"],
  ])("%s", (_name, fields, text) => {
    expect(sideText(fields, "local", en)).toBe(text);
  });

  it("reads the peer's own fields for the peer", () => {
    const fields: Partial<TestResult> = { local_link_kind: "wireless", peer_link_kind: "wired", peer_link_mbps: 2500 };
    expect(sideText(fields, "peer", en)).toBe("wired 2.5 Gbit/s");
  });
});

describe("limitSentence", () => {
  const gigabit: Partial<TestResult> = { link_ceiling_mbps: 941.5, upload_mbps: 900, download_mbps: 900 };
  const wifi: Partial<TestResult> = { local_link_kind: "wireless", local_wifi_tx_mbps: 866.7, local_wifi_rx_mbps: 780 };

  it.each<[string, Partial<TestResult>, string]>([
    ["both at the ceiling", gigabit, "Both directions were limited by the link itself."],
    [
      "one at the ceiling, the other waiting for the window",
      { ...gigabit, download_mbps: 500, download_rwnd_limited_pct: 80 },
      "The upload was limited by the link itself, the download by the receiver's window.",
    ],
    [
      "the send buffer, then losses",
      { ...gigabit, upload_mbps: 400, upload_sndbuf_limited_pct: 70, download_mbps: 500, download_retrans_pct: 3 },
      "The upload was limited by the sender's buffer, the download by losses on the path.",
    ],
    [
      "Wi-Fi at 60 % of its rates",
      { ...wifi, link_ceiling_mbps: 816, upload_mbps: 530, download_mbps: 470 },
      "Both directions were limited by the Wi-Fi radio rate.",
    ],
    [
      "nothing the figures show",
      { ...gigabit, upload_mbps: 600, download_mbps: 600, upload_retrans_pct: 0.01 },
      "Neither the link nor TCP's own figures show what limited this test.",
    ],
    ["no ceiling known", { upload_mbps: 900, download_mbps: 900 }, "Neither the link nor TCP's own figures show what limited this test."],
  ])("%s", (_name, fields, sentence) => {
    expect(limitSentence(fields, en)).toBe(sentence);
  });

  it.each([
    ["de", "Der Upload war begrenzt durch die Verbindung selbst, der Download durch das Empfangsfenster des Empfängers."],
    ["zh-CN", "上传受限于链路本身，下载受限于接收端的窗口。"],
  ])("says it in %s", (language, sentence) => {
    const fields = { ...gigabit, download_mbps: 500, download_rwnd_limited_pct: 80 };
    expect(limitSentence(fields, createI18n(language).t)).toBe(sentence);
  });
});
