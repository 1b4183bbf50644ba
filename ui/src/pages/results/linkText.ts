import { LINK_KINDS, type LinkKind, type LinkSide, type LoadDirection, type TestResult } from "../../bridge/records";
import { known, LIMITERS, limiter_of, type LinkFields } from "../../diagnose/link_figures";
import { bandText, linkSpeedText, signalText } from "../../format/linkUnits";

/** The translation function of the page, or of a test's own i18next instance. */
export type Translate = (key: string, params?: Record<string, string | number>) => string;

/** The link kind of one end as the record says it; unknown when the end could not say (an older peer). */
export function kindOf(result: LinkFields, side: LinkSide): LinkKind {
  const kind = result[`${side}_link_kind`];
  return LINK_KINDS.find((name) => name === kind) ?? "unknown";
}

/** The MTU Ethernet uses unless it was set otherwise; only another one is worth a word. */
const USUAL_MTU = 1500;

/**
 * One end of the path as a user would tell it: "wired 1 Gbit/s", "Wi-Fi 5 GHz, −58 dBm,
 * 866 Mbit/s", or "unknown". Figures the end did not report are left out.
 */
export function sideText(result: LinkFields, side: LinkSide, t: Translate): string {
  const kind = kindOf(result, side);
  const speed = result[`${side}_link_mbps`];
  const speedWord = known(speed) && speed > 0 ? linkSpeedText(speed) : undefined;
  if (kind === "unknown" || kind === "loopback") return t(`link.kind_${kind}`);
  if (kind === "wireless") {
    const freq = result[`${side}_wifi_freq_mhz`];
    const width = result[`${side}_wifi_width_mhz`];
    const signal = result[`${side}_wifi_signal_dbm`];
    return [
      [t("link.kind_wireless"), known(freq) ? bandText(freq) : undefined].filter(Boolean).join(" "),
      known(width) ? `${width} MHz` : undefined,
      known(signal) ? signalText(signal) : undefined,
      speedWord,
    ]
      .filter(Boolean)
      .join(", ");
  }
  const mtu = result[`${side}_link_mtu`];
  return [
    [t(`link.kind_${kind}`), speedWord].filter(Boolean).join(" "),
    result[`${side}_link_duplex`] === "half" ? t("link.half_duplex") : undefined,
    known(mtu) && mtu !== USUAL_MTU ? `MTU ${mtu}` : undefined,
  ]
    .filter(Boolean)
    .join(", ");
}

/** The name of an end of the path: this computer, or the peer as the run named it. */
export function sideName(result: Pick<TestResult, "remote_name">, side: LinkSide, t: Translate): string {
  return side === "local" ? t("link.this_computer") : result.remote_name;
}

/** What held the test back, in one sentence: the same cause for both directions, or each its own. */
export function limitSentence(result: LinkFields, t: Translate): string {
  const [upload, download] = (["upload", "download"] as LoadDirection[]).map((direction) => limiter_of(result, direction));
  if (upload === download) {
    return upload === "unknown" ? t("link.limit_unknown") : t("link.limit_same", { limiter: t(`link.limiter_${upload}`) });
  }
  return t("link.limit_split", { upload: t(`link.limiter_${upload}`), download: t(`link.limiter_${download}`) });
}

/** Message keys this file builds at run time. */
export const LINK_TEXT_KEYS = [
  ...LINK_KINDS.map((kind) => `link.kind_${kind}`),
  ...LIMITERS.map((limiter) => `link.limiter_${limiter}`),
];
