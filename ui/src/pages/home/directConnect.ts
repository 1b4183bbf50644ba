import type { Peer, PeerCaps, PeerKind } from "../../bridge/records";
import { hostPort } from "../../format/hostPort";

export const DEFAULT_PORT = 15201;
export const IPERF3_DEFAULT_PORT = 5201;
export const IPERF3_SCHEME = "iperf3://";

/**
 * The port typed in the direct-connection row: its leading base-10 digits, a fraction cut off.
 * Nothing, or zero, means the default port; anything else, even out of range, goes to the backend,
 * which refuses what is no port.
 */
export function parsePort(text: string): number {
  const port = Number.parseInt(text, 10);
  return Number.isNaN(port) || port === 0 ? DEFAULT_PORT : port;
}

/**
 * The address and port of the direct-connection row. An IPv6 address may be typed in brackets,
 * alone ("[2001:db8::5]") or with its port ("[2001:db8::5]:15201", whose port counts when the
 * port field is left empty); the brackets go, the rest reaches the backend as typed. With the
 * "iperf3://" prefix it is an iperf3 server instead.
 */
export function parseDirectTarget(
  addressText: string,
  portText: string,
): { address: string; port: number; kind: PeerKind } {
  const address = addressText.trim();
  if (address.startsWith(IPERF3_SCHEME)) {
    return { ...parseIperf3Target(address.slice(IPERF3_SCHEME.length)), kind: "iperf3" };
  }
  const bracketed = /^\[([^\]]*)\](?::(.*))?$/.exec(address);
  if (!bracketed) return { address, port: parsePort(portText), kind: "tavrolin" };
  const portField = portText.trim() === "" && bracketed[2] !== undefined ? bracketed[2] : portText;
  return { address: bracketed[1].trim(), port: parsePort(portField), kind: "tavrolin" };
}

/**
 * An iperf3 server typed as iperf3://HOST[:PORT]: the text alone says it all, the port field
 * plays no part. "[IPv6]:PORT" takes its port, a bare IPv6 address (more than one colon) none;
 * without a port it is iperf3's own, 5201.
 */
function parseIperf3Target(rest: string): { address: string; port: number } {
  const bracketed = /^\[([^\]]*)\](?::(.*))?$/.exec(rest);
  if (bracketed) return { address: bracketed[1].trim(), port: iperf3Port(bracketed[2]) };
  const colon = rest.indexOf(":");
  if (colon < 0 || colon !== rest.lastIndexOf(":")) return { address: rest, port: IPERF3_DEFAULT_PORT };
  return { address: rest.slice(0, colon), port: iperf3Port(rest.slice(colon + 1)) };
}

function iperf3Port(text: string | undefined): number {
  const port = Number.parseInt(text ?? "", 10);
  return Number.isNaN(port) || port === 0 ? IPERF3_DEFAULT_PORT : port;
}

/** The peer entry for an address typed by hand; its protocol comes from the probe when it answered. */
export function manualPeer(address: string, port: number, caps: PeerCaps | null): Peer {
  return {
    id: `manual:${hostPort(address, port)}`,
    name: address,
    ip: address,
    port,
    version: null,
    proto: caps ? caps.proto : null,
  };
}
