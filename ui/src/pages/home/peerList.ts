import type { Peer } from "../../bridge/records";

/** A peer resolved again moves to the end with its new data, never doubled. */
export function withDiscovered(list: readonly Peer[], peer: Peer): Peer[] {
  return [...list.filter((p) => p.id !== peer.id), peer];
}

export function withoutPeer(list: readonly Peer[], id: string): Peer[] {
  return list.some((p) => p.id === id) ? list.filter((p) => p.id !== id) : (list as Peer[]);
}

/** "192.168.1.5 · v0.2.5": the address, and the version when the peer advertises one. */
export function addressLine(peer: Peer): string {
  return peer.version ? `${peer.ip} · v${peer.version}` : peer.ip;
}
