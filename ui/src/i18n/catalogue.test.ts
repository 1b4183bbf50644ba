import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { KNOWN_ERROR_KEYS } from "../bridge/errors";
import { FINDING_CODES, FINDING_SUBJECTS } from "../diagnose/finding";
import { COMPARE_FIGURES } from "../pages/compare/difference";
import { VERDICT_KEYS } from "../realtime/realtime";
import { LINK_TEXT_KEYS } from "../pages/results/linkText";
import { wayBack } from "../pages/results/runNavigation";
import { CATALOGUES, LANGUAGES, flattenMessages, placeholdersOf } from "./catalogue";
import { createI18n } from "./setup";

const flat = Object.fromEntries(LANGUAGES.map((lang) => [lang, flattenMessages(CATALOGUES[lang])]));
const englishKeys = [...flat.en.keys()];

const FINDING_ENDINGS = ["title", "detail", "fix_windows", "fix_linux", "fix_other"];
const GUIDE_ENTRIES = ["title", "desc", "step1", "step2", "step3", "step4", "step5", "result", "tip1", "tip2", "tip3"];

/** Keys that pages build at run time from a code or a section name. */
const BUILT_KEYS = [
  ...FINDING_CODES.flatMap((code) => FINDING_ENDINGS.map((end) => `diagnose.${code}_${end}`)),
  ...["homelab", "wifi", "browser"].flatMap((section) => GUIDE_ENTRIES.map((entry) => `guide.${section}.${entry}`)),
  ...["light", "dark", "auto"].map((theme) => `settings.theme_${theme}`),
  ...["error", "warning", "info"].map((level) => `diagnose.level_${level}`),
  ...FINDING_SUBJECTS.map((subject) => `diagnose.subject_${subject}`),
  ...LINK_TEXT_KEYS,
  ...["upload", "download"].map((series) => `chart.${series}`),
  ...Object.values(VERDICT_KEYS),
  ...KNOWN_ERROR_KEYS.values(),
  ...COMPARE_FIGURES.map((figure) => figure.label),
  ...["better", "worse", "run_a", "run_b"].map((name) => `compare.${name}`),
  ...[undefined, "history", "run", "compare"].map((from) => wayBack({ from }).label),
];

/** Placeholders each key must carry, in every language. */
const EXPECTED_PLACEHOLDERS: Record<string, string[]> = {
  "nav.server": ["ip"],
  "home.browser_test_qr": ["url"],
  "test.speed_note": ["duration"],
  "test.speed_note_both": ["duration"],
  "history.title": ["count"],
  "test.live_rate": ["value"],
  "test.live_latency": ["value"],
  "results.grade_words": ["grade", "ms"],
  "results.grade_only": ["grade"],
  "chart.summary_series": ["average", "count", "peak", "series"],
  "history.select_run": ["date", "peer"],
  "history.open_run": ["date", "peer"],
  "history.delete_run": ["date", "peer"],
  "history.all_peers": ["count"],
  "history.peer_option": ["count", "ip", "name"],
  "history.compare_hint": ["count"],
  "history.peer_gone": ["ip", "name"],
  "history.trend_title": ["ip", "name"],
  "history.trend_open": ["date", "download", "upload"],
  "history.trend_marked": ["count", "duration", "streams"],
  "results.confirm_delete": ["date", "peer"],
  "compare.open_run": ["which"],
  "compare.setup_differs": ["a", "b"],
  "diagnose.asymmetric_speed_wifi_detail": ["pct"],
  "diagnose.asymmetric_speed_detail": ["pct"],
  "diagnose.latency_high_detail": ["ms"],
  "diagnose.latency_elevated_detail": ["ms"],
  "diagnose.jitter_high_detail": ["ms"],
  "diagnose.jitter_elevated_detail": ["ms"],
  "diagnose.bufferbloat_detail": ["grade", "ms"],
  "diagnose.both_upload_collapse_detail": ["alone", "during", "pct"],
  "diagnose.both_download_collapse_detail": ["alone", "during", "pct"],
  "diagnose.possible_100m_detail": ["mbps"],
  "diagnose.speed_degradation_detail": ["baseline_download", "baseline_upload", "pct"],
  "diagnose.high_connection_count_detail": ["count"],
  "link.limit_same": ["limiter"],
  "link.limit_split": ["download", "upload"],
  "history.link_kinds": ["local", "peer"],
  "diagnose.link_at_ceiling_detail": ["ceiling", "pct", "speed"],
  "diagnose.link_below_advertised_detail": ["common", "speed"],
  "diagnose.port_offers_less_detail": ["common", "supported"],
  "diagnose.port_offers_less_fix_windows": ["supported"],
  "diagnose.port_offers_less_fix_linux": ["supported"],
  "diagnose.port_offers_less_fix_other": ["supported"],
  "diagnose.link_errors_detail": ["collisions", "crc"],
  "diagnose.wifi_weak_signal_detail": ["signal"],
  "diagnose.wifi_at_limit_detail": ["pct", "rate"],
  "diagnose.wifi_contention_detail": ["pct", "rate", "signal"],
  "diagnose.path_loss_detail": ["pct", "share"],
  "diagnose.path_loss_note_detail": ["pct", "share"],
  "diagnose.receive_window_limited_detail": ["pct"],
  "diagnose.send_buffer_limited_detail": ["pct"],
  "diagnose.mtu_mismatch_detail": ["local", "peer"],
  "results.calls_verdict": ["verdict"],
  "results.games_verdict": ["verdict"],
  "diagnose.realtime_one_way_loss_detail": ["other", "pct"],
  "diagnose.realtime_loss_bursts_detail": ["count", "ms"],
  "diagnose.realtime_jitter_under_load_detail": ["idle", "loaded"],
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Literal keys handed to t("...") or i18nKey="..." anywhere in the interface's sources. */
function keysUsedInSources(): Map<string, string> {
  const used = new Map<string, string>();
  const pattern = /(?:\bt\(\s*|i18nKey=\{?\s*)(["'`])([A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+)\1/g;
  for (const file of sourceFiles(join(__dirname, ".."))) {
    for (const m of readFileSync(file, "utf8").matchAll(pattern)) used.set(m[2], file);
  }
  return used;
}

describe("message catalogue", () => {
  it("holds the same keys in every language", () => {
    for (const lang of LANGUAGES) expect([...flat[lang].keys()].sort()).toEqual([...englishKeys].sort());
  });

  it("keeps every placeholder of the English text in every translation", () => {
    for (const lang of LANGUAGES) {
      for (const key of englishKeys) {
        expect({ key, lang, names: placeholdersOf(flat[lang].get(key)!) }).toEqual({
          key,
          lang,
          names: placeholdersOf(flat.en.get(key)!),
        });
      }
    }
  });

  it("carries the placeholders the pages pass", () => {
    for (const [key, names] of Object.entries(EXPECTED_PLACEHOLDERS)) {
      expect({ key, names: placeholdersOf(flat.en.get(key) ?? "") }).toEqual({ key, names });
    }
    const withPlaceholders = englishKeys.filter((key) => placeholdersOf(flat.en.get(key)!).length > 0);
    expect(withPlaceholders.sort()).toEqual(Object.keys(EXPECTED_PLACEHOLDERS).sort());
  });

  it("has every key that is built at run time", () => {
    const missing = BUILT_KEYS.filter((key) => !flat.en.has(key));
    expect(missing).toEqual([]);
  });

  it("has every key that the sources look up", () => {
    const used = keysUsedInSources();
    expect(used.size).toBeGreaterThan(0);
    const missing = [...used].filter(([key]) => !flat.en.has(key)).map(([key, file]) => `${key} (${file})`);
    expect(missing).toEqual([]);
  });

  it("keeps the command lines of the fix texts unchanged in translation", () => {
    const commands = [
      "ethtool -k eth0 | grep large-send",
      "sudo ethtool -K eth0 tso on gso on",
      "sudo sysctl -w net.core.wmem_max=134217728",
      'ethtool eth0 | grep -E "Speed|Duplex|Link"',
      "ping -c 20 <peer-ip>",
      "sudo ethtool -C eth0 rx-usecs 0",
      "ping -c 100 <peer-ip> | tail -2",
      "ethtool -S eth0 | grep -i error",
      "Get-NetAdapter | Select Name, LinkSpeed",
      "sudo ethtool -s eth0 speed 1000 duplex full autoneg off",
      "Get-NetTCPConnection | Group-Object State | Sort Count -Descending",
      "ss -tp | head -30",
      "sudo tc qdisc replace dev eth0 root cake bandwidth 90mbit",
      'ethtool eth0 | grep -A4 "Supported link modes"',
      'ethtool eth0 | grep -A3 "Link partner advertised"',
      "sudo ethtool -s eth0 autoneg on",
      "Get-NetAdapterStatistics | Format-List Name, ReceivedPacketErrors",
      "netsh wlan show interfaces",
      "iw dev wlan0 link",
      "netsh wlan show networks mode=bssid",
      'sudo iw dev wlan0 scan | grep -E "freq|signal"',
      "ip -s link show eth0",
      "netsh int tcp show global",
      "netsh int tcp set global autotuninglevel=normal",
      "sudo sysctl -w net.core.rmem_max=134217728",
      'sudo sysctl -w net.ipv4.tcp_rmem="4096 131072 134217728"',
      'sudo sysctl -w net.ipv4.tcp_wmem="4096 16384 134217728"',
      "netsh interface ipv4 show subinterfaces",
      "sudo ip link set dev eth0 mtu 1500",
    ];
    for (const command of commands) {
      const inEnglish = englishKeys.filter((key) => flat.en.get(key)!.includes(command));
      expect(inEnglish.length, command).toBeGreaterThan(0);
      for (const lang of LANGUAGES) {
        for (const key of inEnglish) expect(flat[lang].get(key), `${lang} ${key}`).toContain(command);
      }
    }
  });

  it("fills placeholders without escaping and repeats them", () => {
    const i18n = createI18n("en");
    expect(i18n.t("test.speed_note", { duration: 30 })).toBe("30s upload + 30s download — please wait…");
    expect(i18n.t("nav.server", { ip: "<10.0.0.2>&" })).toBe("Server <10.0.0.2>&");
    for (const count of [0, 1, 7]) expect(i18n.t("history.title", { count })).toBe(`History (${count})`);
    expect(createI18n("de").t("test.speed_note", { duration: 30 })).toBe(
      "30s Upload + 30s Download – bitte warten…",
    );
  });

  it("shows a key found in no catalogue as the key itself", () => {
    expect(createI18n("de").t("nav.nowhere")).toBe("nav.nowhere");
  });
});
