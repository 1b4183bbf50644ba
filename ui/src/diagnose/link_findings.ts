import type { LinkSide, LoadDirection } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";
import { LOAD_DIRECTIONS } from "./added_latency";
import type { Finding } from "./finding";
import { linkSpeedText, signalText } from "../format/linkUnits";
import {
  at_ceiling,
  best_wifi_share,
  buffer_limited,
  ceiling_share_pct,
  GOOD_SIGNAL_DBM,
  known,
  LINK_SIDES,
  loss_level,
  slower_link_mbps,
  WEAK_SIGNAL_DBM,
  WIFI_AT_LIMIT_PCT,
  WIFI_CONTENDED_BELOW_PCT,
  wifi_is_narrowest,
  type LinkFields,
} from "./link_figures";

/** Signals this weak keep a Wi-Fi link from working reliably at all. */
const POOR_SIGNAL_DBM = -80;

type Rule<Subject> = (result: LinkFields, subject: Subject) => Finding | undefined;

function wholePercent(value: number): number {
  return Math.round(value);
}

/** Both directions carried what the link can: the network is as fast as its slowest link. */
function link_at_ceiling(result: LinkFields): Finding | undefined {
  const shares = LOAD_DIRECTIONS.map((direction) => ceiling_share_pct(result, direction)).filter(known);
  const speed = slower_link_mbps(result);
  const ceiling = result.link_ceiling_mbps;
  if (speed === undefined || !known(ceiling) || !LOAD_DIRECTIONS.every((direction) => at_ceiling(result, direction)))
    return undefined;
  return {
    code: "link_at_ceiling",
    level: "info",
    params: { speed: linkSpeedText(speed), pct: wholePercent(Math.min(...shares)), ceiling: formatFixed(ceiling, 1) },
  };
}

/** The port and the other end both offer more than the link came up with: a cable or port fault. */
const below_advertised: Rule<LinkSide> = (result, side) => {
  const speed = result[`${side}_link_mbps`];
  const common = result[`${side}_link_common_mbps`];
  if (!known(speed) || !known(common) || !(speed > 0 && speed < common)) return undefined;
  return {
    code: "link_below_advertised",
    level: "warning",
    subject: side,
    params: { speed: linkSpeedText(speed), common: linkSpeedText(common) },
  };
};

/** The link partner offers less than this port supports: no fault, but a ceiling worth knowing. */
const partner_offers_less: Rule<LinkSide> = (result, side) => {
  const speed = result[`${side}_link_mbps`];
  const common = result[`${side}_link_common_mbps`];
  const supported = result[`${side}_link_supported_mbps`];
  if (!known(common) || !known(supported) || !(common < supported)) return undefined;
  // A link below even what both offer is told by the finding above.
  if (known(speed) && speed < common) return undefined;
  return {
    code: "port_offers_less",
    level: "info",
    subject: side,
    params: { common: linkSpeedText(common), supported: linkSpeedText(supported) },
  };
};

const half_duplex: Rule<LinkSide> = (result, side) =>
  result[`${side}_link_duplex`] === "half" ? { code: "half_duplex", level: "error", subject: side, params: {} } : undefined;

/** Counted by the network adapter during the test: frames that arrived damaged, or collided. */
const link_errors: Rule<LinkSide> = (result, side) => {
  const crc = result[`${side}_link_crc_errors`];
  const collisions = result[`${side}_link_collisions`];
  const [c, k] = [known(crc) ? crc : 0, known(collisions) ? collisions : 0];
  if (!(c > 0 || k > 0)) return undefined;
  return { code: "link_errors", level: "warning", subject: side, params: { crc: c, collisions: k } };
};

const weak_signal: Rule<LinkSide> = (result, side) => {
  const dbm = result[`${side}_wifi_signal_dbm`];
  if (!known(dbm) || !(dbm < WEAK_SIGNAL_DBM)) return undefined;
  return {
    code: "wifi_weak_signal",
    level: dbm < POOR_SIGNAL_DBM ? "error" : "warning",
    subject: side,
    params: { signal: signalText(dbm) },
  };
};

const wifi_at_limit: Rule<LinkSide> = (result, side) => {
  const figures = best_wifi_share(result, side);
  if (figures === undefined || !(figures.share >= WIFI_AT_LIMIT_PCT)) return undefined;
  return {
    code: "wifi_at_limit",
    level: "info",
    subject: side,
    params: { pct: wholePercent(figures.share), rate: linkSpeedText(figures.rate) },
  };
};

const wifi_contention: Rule<LinkSide> = (result, side) => {
  const figures = best_wifi_share(result, side);
  const dbm = result[`${side}_wifi_signal_dbm`];
  if (figures === undefined || !known(dbm) || !(dbm >= GOOD_SIGNAL_DBM)) return undefined;
  if (!(figures.share < WIFI_CONTENDED_BELOW_PCT) || !wifi_is_narrowest(result, side)) return undefined;
  return {
    code: "wifi_contention",
    level: "warning",
    subject: side,
    params: { pct: wholePercent(figures.share), rate: linkSpeedText(figures.rate), signal: signalText(dbm) },
  };
};

const path_loss: Rule<LoadDirection> = (result, direction) => {
  const level = loss_level(result, direction);
  if (level === undefined) return undefined;
  return {
    code: level === "costly" ? "path_loss" : "path_loss_note",
    level: level === "costly" ? "warning" : "info",
    subject: direction,
    params: {
      pct: formatFixed(result[`${direction}_retrans_pct`]!, 2),
      share: wholePercent(ceiling_share_pct(result, direction)!),
    },
  };
};

function buffer_rule(buffer: "rwnd" | "sndbuf", code: Finding["code"]): Rule<LoadDirection> {
  return (result, direction) =>
    buffer_limited(result, direction, buffer)
      ? {
          code,
          level: "warning",
          subject: direction,
          params: { pct: wholePercent(result[`${direction}_${buffer}_limited_pct`]!) },
        }
      : undefined;
}

function mtu_mismatch(result: LinkFields): Finding | undefined {
  const [local, peer] = [result.local_link_mtu, result.peer_link_mtu];
  if (!known(local) || !known(peer) || local === peer) return undefined;
  return { code: "mtu_mismatch", level: "warning", params: { local, peer } };
}

const SIDE_RULES: Rule<LinkSide>[] = [
  below_advertised,
  partner_offers_less,
  half_duplex,
  link_errors,
  weak_signal,
  wifi_at_limit,
  wifi_contention,
];
const DIRECTION_RULES: Rule<LoadDirection>[] = [
  path_loss,
  buffer_rule("rwnd", "receive_window_limited"),
  buffer_rule("sndbuf", "send_buffer_limited"),
];

/**
 * What the links under both ends and TCP's own figures say about the run, in rule order: each rule
 * for this computer, then for the peer, or for the upload, then the download. Nothing here is
 * judged from throughput alone: every finding rests on a figure the link or TCP reported.
 */
export function link_findings(result: LinkFields): Finding[] {
  return [
    link_at_ceiling(result),
    ...SIDE_RULES.flatMap((rule) => LINK_SIDES.map((side) => rule(result, side))),
    ...DIRECTION_RULES.flatMap((rule) => LOAD_DIRECTIONS.map((direction) => rule(result, direction))),
    mtu_mismatch(result),
  ].filter((finding): finding is Finding => finding !== undefined);
}
