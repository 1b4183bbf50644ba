import type { LinkSide, LoadDirection, TestResult } from "../bridge/records";

/** The link and TCP fields of a record: every one absent in an older record, null when unknown. */
export type LinkFields = Partial<
  Pick<
    TestResult,
    | "upload_mbps"
    | "download_mbps"
    | "local_link_kind"
    | "local_link_mbps"
    | "peer_link_kind"
    | "peer_link_mbps"
    | "link_ceiling_mbps"
    | "upload_retrans_pct"
    | "download_retrans_pct"
    | `${LinkSide}_link_${"mtu" | "duplex" | "common_mbps" | "supported_mbps"}`
    | `${LinkSide}_link_${"crc_errors" | "collisions" | "carrier_changes"}`
    | `${LinkSide}_wifi_${"freq_mhz" | "width_mhz" | "signal_dbm" | "tx_mbps" | "rx_mbps"}`
    | `${LoadDirection}_${"rtt_ms" | "min_rtt_ms" | "rwnd_limited_pct" | "sndbuf_limited_pct" | "ceiling_pct"}`
  >
>;

export const LINK_SIDES: readonly LinkSide[] = ["local", "peer"];

/** A share of the ceiling from which the link itself is what held the test back. */
export const AT_CEILING_PCT = 90;
/** Below this share of the ceiling, retransmissions count as what cost the speed. */
export const LOSS_COSTS_BELOW_PCT = 80;
export const LOSS_PCT = 1;
export const LOSS_NOTE_PCT = 0.1;
/** Limited by the receiver's window or the send buffer for more than this share of the busy time. */
export const LIMITED_PCT = 50;
/** Wi-Fi carries about 60–70 % of its radio rate as TCP payload; from 60 % on, Wi-Fi is the limit. */
export const WIFI_AT_LIMIT_PCT = 60;
/** With a good signal, less than this share of the radio rate means others share the channel. */
export const WIFI_CONTENDED_BELOW_PCT = 35;
export const WEAK_SIGNAL_DBM = -70;
/** The usual design target of a Wi-Fi network: a signal at least this strong is a good one. */
export const GOOD_SIGNAL_DBM = -67;

export function known(value: number | null | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function other(side: LinkSide): LinkSide {
  return side === "local" ? "peer" : "local";
}

/** Whether the record says anything of the link or of TCP's own view: older runs say nothing. */
export function has_link_data(result: LinkFields): boolean {
  return Object.entries(result).some(
    ([key, value]) =>
      /^(local|peer)_(link|wifi)_|^link_ceiling_mbps$|^(upload|download)_(retrans|rtt|min_rtt|rwnd_limited|sndbuf_limited|ceiling)_/.test(
        key,
      ) && value !== null && value !== undefined,
  );
}

/** The direction's throughput as a share of the ceiling, in percent; undefined when unknown. */
export function ceiling_share_pct(result: LinkFields, direction: LoadDirection): number | undefined {
  const given = result[`${direction}_ceiling_pct`];
  if (known(given)) return given;
  const mbps = result[`${direction}_mbps`];
  const ceiling = result.link_ceiling_mbps;
  return known(mbps) && known(ceiling) && ceiling > 0 ? (mbps / ceiling) * 100 : undefined;
}

/** The slower of the two ends' link speeds that are known. */
export function slower_link_mbps(result: LinkFields): number | undefined {
  const speeds = LINK_SIDES.map((side) => result[`${side}_link_mbps`]).filter(known);
  return speeds.length === 0 ? undefined : Math.min(...speeds);
}

/**
 * The radio rate that carries `direction` at a wireless end: the upload leaves this computer and
 * reaches the peer, the download the other way round. The link speed (the transmit rate) stands
 * in when the one needed is not known.
 */
export function wifi_rate_mbps(result: LinkFields, side: LinkSide, direction: LoadDirection): number | undefined {
  if (result[`${side}_link_kind`] !== "wireless") return undefined;
  const sends = (side === "local") === (direction === "upload");
  const rate = result[`${side}_wifi_${sends ? "tx" : "rx"}_mbps`];
  const fallback = result[`${side}_link_mbps`];
  const chosen = known(rate) && rate > 0 ? rate : fallback;
  return known(chosen) && chosen > 0 ? chosen : undefined;
}

/** The direction's throughput as a share of the radio rate of a wireless end, in percent. */
export function wifi_share_pct(result: LinkFields, side: LinkSide, direction: LoadDirection): number | undefined {
  const rate = wifi_rate_mbps(result, side, direction);
  const mbps = result[`${direction}_mbps`];
  return rate !== undefined && known(mbps) ? (mbps / rate) * 100 : undefined;
}

/** The better of the two directions' shares of a wireless end's radio rate, with that rate. */
export function best_wifi_share(result: LinkFields, side: LinkSide): { share: number; rate: number } | undefined {
  let best: { share: number; rate: number } | undefined;
  for (const direction of ["upload", "download"] as const) {
    const share = wifi_share_pct(result, side, direction);
    if (share !== undefined && (best === undefined || share > best.share))
      best = { share, rate: wifi_rate_mbps(result, side, direction)! };
  }
  return best;
}

/**
 * Whether a wireless end is the narrowest link of the two: only then does a low share of its radio
 * rate say anything about the Wi-Fi, since a slower wired end would hold the test back by itself.
 */
export function wifi_is_narrowest(result: LinkFields, side: LinkSide): boolean {
  const rate = result[`${side}_link_mbps`];
  const elsewhere = result[`${other(side)}_link_mbps`];
  return known(rate) && known(elsewhere) && rate <= elsewhere;
}

export function at_ceiling(result: LinkFields, direction: LoadDirection): boolean {
  const share = ceiling_share_pct(result, direction);
  return share !== undefined && share >= AT_CEILING_PCT;
}

/** Losses cost this direction speed: many retransmissions, and well below the ceiling. */
export function loss_level(result: LinkFields, direction: LoadDirection): "costly" | "noted" | undefined {
  const retrans = result[`${direction}_retrans_pct`];
  const share = ceiling_share_pct(result, direction);
  if (!known(retrans) || share === undefined || !(share < LOSS_COSTS_BELOW_PCT)) return undefined;
  if (retrans > LOSS_PCT) return "costly";
  if (retrans >= LOSS_NOTE_PCT) return "noted";
  return undefined;
}

/** TCP waited for this buffer most of the time, while the link still had room. */
export function buffer_limited(result: LinkFields, direction: LoadDirection, buffer: "rwnd" | "sndbuf"): boolean {
  const pct = result[`${direction}_${buffer}_limited_pct`];
  return known(pct) && pct > LIMITED_PCT && !at_ceiling(result, direction);
}

export const LIMITERS = ["link", "wifi", "receive_window", "send_buffer", "loss", "unknown"] as const;
export type Limiter = (typeof LIMITERS)[number];

/** What held one direction back, judged from what was measured; "unknown" when nothing shows it. */
export function limiter_of(result: LinkFields, direction: LoadDirection): Limiter {
  if (at_ceiling(result, direction)) return "link";
  const wifi = LINK_SIDES.some((side) => (wifi_share_pct(result, side, direction) ?? 0) >= WIFI_AT_LIMIT_PCT);
  if (wifi) return "wifi";
  if (buffer_limited(result, direction, "rwnd")) return "receive_window";
  if (buffer_limited(result, direction, "sndbuf")) return "send_buffer";
  if (loss_level(result, direction) === "costly") return "loss";
  return "unknown";
}
