import type { TestResult } from "../../bridge/records";

/** A peer as the history knows it: the name it was tested under and its address. */
export interface PeerRef {
  name: string;
  ip: string;
}

export interface PeerEntry {
  peer: PeerRef;
  /** How many stored runs went to this peer. */
  count: number;
}

export function peerOf(result: Pick<TestResult, "remote_name" | "remote_ip">): PeerRef {
  return { name: result.remote_name, ip: result.remote_ip };
}

/** Name and address both count: "nas" at two addresses are two peers, as are two names at one. */
export function samePeer(a: PeerRef, b: PeerRef): boolean {
  return a.name === b.name && a.ip === b.ip;
}

/** Every peer in the history once, by name then address (code-unit order, like the table's sort). */
export function peersIn(results: readonly TestResult[]): PeerEntry[] {
  const entries: PeerEntry[] = [];
  for (const result of results) {
    const peer = peerOf(result);
    const entry = entries.find((known) => samePeer(known.peer, peer));
    if (entry) entry.count++;
    else entries.push({ peer, count: 1 });
  }
  const text = (peer: PeerRef) => [peer.name, peer.ip];
  return entries.sort((x, y) => {
    const [left, right] = [text(x.peer), text(y.peer)];
    for (let i = 0; i < left.length; i++) if (left[i] !== right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
  });
}

/** The runs of one peer in the backend's order; all runs without a peer. */
export function filterByPeer(results: readonly TestResult[], peer: PeerRef | undefined): TestResult[] {
  return peer ? results.filter((result) => samePeer(peerOf(result), peer)) : [...results];
}

/** The History page keeps its narrowing in its address, so a way back or a reload keeps it. */
const NAME_PARAM = "peer";
const IP_PARAM = "ip";

export function peerFromParams(params: URLSearchParams): PeerRef | undefined {
  const name = params.get(NAME_PARAM);
  const ip = params.get(IP_PARAM);
  return name === null || ip === null ? undefined : { name, ip };
}

export function withPeerParams(params: URLSearchParams, peer: PeerRef | undefined): URLSearchParams {
  const next = new URLSearchParams(params);
  next.delete(NAME_PARAM);
  next.delete(IP_PARAM);
  if (peer) {
    next.set(NAME_PARAM, peer.name);
    next.set(IP_PARAM, peer.ip);
  }
  return next;
}

/** The value of a peer in the page's picker; a separator that no name or address carries. */
export function peerKey(peer: PeerRef): string {
  return `${peer.name}\u0000${peer.ip}`;
}

export function peerFromKey(key: string): PeerRef | undefined {
  const cut = key.indexOf("\u0000");
  return cut < 0 ? undefined : { name: key.slice(0, cut), ip: key.slice(cut + 1) };
}
