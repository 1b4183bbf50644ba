import { describe, expect, it } from "vitest";
import { sampleResult } from "../../testing/sampleResult";
import { sortFromParams, withSortParams } from "./historyParams";
import {
  filterByPeer,
  peerFromKey,
  peerFromParams,
  peerKey,
  peersIn,
  withPeerParams,
} from "./peerFilter";
import { INITIAL_SORT } from "./sortHistory";

const runs = [
  sampleResult({ id: "1", remote_name: "nas", remote_ip: "192.168.1.5" }),
  sampleResult({ id: "2", remote_name: "study", remote_ip: "192.168.1.9" }),
  sampleResult({ id: "3", remote_name: "nas", remote_ip: "192.168.1.5" }),
  // the same name at another address is another peer
  sampleResult({ id: "4", remote_name: "nas", remote_ip: "fe80::1%eth0" }),
  sampleResult({ id: "5", remote_name: "Kitchen", remote_ip: "192.168.1.7" }),
];

describe("peersIn", () => {
  it("lists each peer once by name and address, with its count, sorted by name then address", () => {
    expect(peersIn(runs)).toEqual([
      { peer: { name: "Kitchen", ip: "192.168.1.7" }, count: 1 },
      { peer: { name: "nas", ip: "192.168.1.5" }, count: 2 },
      { peer: { name: "nas", ip: "fe80::1%eth0" }, count: 1 },
      { peer: { name: "study", ip: "192.168.1.9" }, count: 1 },
    ]);
  });
});

describe("filterByPeer", () => {
  it("keeps the runs of the one peer, in the given order", () => {
    expect(filterByPeer(runs, { name: "nas", ip: "192.168.1.5" }).map((r) => r.id)).toEqual(["1", "3"]);
    expect(filterByPeer(runs, { name: "nas", ip: "10.0.0.1" })).toEqual([]);
  });

  it("keeps every run without a peer, in a new list", () => {
    const all = filterByPeer(runs, undefined);
    expect(all).toEqual(runs);
    expect(all).not.toBe(runs);
  });
});

describe("the History page's address", () => {
  it("carries the peer by name and address and takes it off again", () => {
    const params = withPeerParams(new URLSearchParams("sort=upload_mbps&dir=asc"), { name: "a&b c", ip: "fe80::1%eth0" });
    const text = params.toString();
    expect(peerFromParams(new URLSearchParams(text))).toEqual({ name: "a&b c", ip: "fe80::1%eth0" });
    expect(sortFromParams(new URLSearchParams(text))).toEqual({ field: "upload_mbps", ascending: true });
    const cleared = withPeerParams(params, undefined);
    expect(peerFromParams(cleared)).toBeUndefined();
    expect(cleared.toString()).toBe("sort=upload_mbps&dir=asc");
  });

  it("needs both the name and the address for a peer", () => {
    expect(peerFromParams(new URLSearchParams("peer=nas"))).toBeUndefined();
    expect(peerFromParams(new URLSearchParams("peer=&ip="))).toEqual({ name: "", ip: "" });
  });

  it("starts with the initial sort for no or an unknown field", () => {
    expect(sortFromParams(new URLSearchParams())).toEqual(INITIAL_SORT);
    expect(sortFromParams(new URLSearchParams("sort=constructor&dir=asc"))).toEqual(INITIAL_SORT);
    expect(sortFromParams(withSortParams(new URLSearchParams(), { field: "load_grade", ascending: false }))).toEqual({
      field: "load_grade",
      ascending: false,
    });
  });

  it("keys a peer in the picker and reads it back", () => {
    const peer = { name: "nas — 2", ip: "192.168.1.5" };
    expect(peerFromKey(peerKey(peer))).toEqual(peer);
    expect(peerFromKey("")).toBeUndefined();
  });
});
