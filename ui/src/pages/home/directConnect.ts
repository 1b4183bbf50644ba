import type { Peer, PeerCaps } from "../../bridge/records";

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

/** The peer entry for an address typed by hand; its protocol comes from the probe when it answered. */
export function manualPeer(address: string, port: number, caps: PeerCaps | null): Peer {
  return {
    id: `manual:${address}:${port}`,
    name: address,
    ip: address,
    port,
    version: null,
    proto: caps ? caps.proto : null,
  };
}
