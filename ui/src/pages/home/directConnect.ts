import type { Peer, PeerCaps } from "../../bridge/records";
import { hostPort } from "../../format/hostPort";

export const DEFAULT_PORT = 15201;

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
 * port field is left empty); the brackets go, the rest reaches the backend as typed.
 */
export function parseDirectTarget(addressText: string, portText: string): { address: string; port: number } {
  const address = addressText.trim();
  const bracketed = /^\[([^\]]*)\](?::(.*))?$/.exec(address);
  if (!bracketed) return { address, port: parsePort(portText) };
  const portField = portText.trim() === "" && bracketed[2] !== undefined ? bracketed[2] : portText;
  return { address: bracketed[1].trim(), port: parsePort(portField) };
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
