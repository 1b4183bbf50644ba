import { describe, expect, it } from "vitest";
import type { Peer } from "../../bridge/records";
import { DEFAULT_PORT, manualPeer, parseDirectTarget, parsePort } from "./directConnect";
import { addressLine, withDiscovered, withoutPeer } from "./peerList";

const peer = (id: string, extra: Partial<Peer> = {}): Peer => ({
  id,
  name: id,
  ip: "10.0.0.1",
  port: 15201,
  version: null,
  proto: 2,
  ...extra,
});

describe("parsePort", () => {
  it.each([
    ["15201", 15201],
    ["8080", 8080],
    ["", DEFAULT_PORT],
    ["   ", DEFAULT_PORT],
    ["0", DEFAULT_PORT],
    ["00", DEFAULT_PORT],
    ["abc", DEFAULT_PORT],
    ["12.9", 12],
    ["443abc", 443],
    [" 22", 22],
    ["-5", -5],
    ["70000", 70000],
    ["1e3", 1],
  ])("%j gives %d", (text, expected) => {
    expect(parsePort(text)).toBe(expected);
  });
});

describe("parseDirectTarget", () => {
  it.each([
    ["192.168.1.5", "15201", "192.168.1.5", 15201],
    ["  192.168.1.5 ", "", "192.168.1.5", DEFAULT_PORT],
    ["2001:db8::5", "8080", "2001:db8::5", 8080],
    ["[2001:db8::5]", "15201", "2001:db8::5", 15201],
    [" [fe80::1%eth0] ", "7000", "fe80::1%eth0", 7000],
    ["[2001:db8::5]:9000", "", "2001:db8::5", 9000],
    ["[2001:db8::5]:9000", "8080", "2001:db8::5", 8080],
    ["[2001:db8::5]:", "", "2001:db8::5", DEFAULT_PORT],
    ["[]", "15201", "", 15201],
    ["[2001:db8::5", "15201", "[2001:db8::5", 15201],
    ["nas.local:80", "15201", "nas.local:80", 15201],
  ])("%j with port %j gives %j on %d", (address, port, expectedAddress, expectedPort) => {
    expect(parseDirectTarget(address, port)).toEqual({ address: expectedAddress, port: expectedPort, kind: "tavrolin" });
  });

  // The scheme's text alone names an iperf3 server; the port field plays no part.
  it.each([
    ["iperf3://192.168.1.5", "15201", "192.168.1.5", 5201],
    [" iperf3://nas.local:5202 ", "15201", "nas.local", 5202],
    ["iperf3://nas.local", "", "nas.local", 5201],
    ["iperf3://[2001:db8::5]:9000", "15201", "2001:db8::5", 9000],
    ["iperf3://[fe80::1%eth0]", "15201", "fe80::1%eth0", 5201],
    ["iperf3://fe80::1%eth0", "15201", "fe80::1%eth0", 5201],
    ["iperf3://nas.local:", "15201", "nas.local", 5201],
  ])("%j with port %j is an iperf3 server %j on %d", (address, port, expectedAddress, expectedPort) => {
    expect(parseDirectTarget(address, port)).toEqual({ address: expectedAddress, port: expectedPort, kind: "iperf3" });
  });
});

describe("manualPeer", () => {
  it("names the peer by the typed address and keys it by address and port", () => {
    expect(manualPeer("192.168.1.5", 15201, { proto: 2, caps: ["multistream"] })).toEqual({
      id: "manual:192.168.1.5:15201",
      name: "192.168.1.5",
      ip: "192.168.1.5",
      port: 15201,
      version: null,
      proto: 2,
    });
  });

  it("keys an IPv6 peer by its bracketed address and port", () => {
    expect(manualPeer("2001:db8::5", 15201, null).id).toBe("manual:[2001:db8::5]:15201");
  });

  it("has no protocol when the probe found nothing", () => {
    expect(manualPeer("nas.local", 9000, null)).toMatchObject({ id: "manual:nas.local:9000", proto: null });
  });
});

describe("peer list events", () => {
  const list = [peer("a"), peer("b"), peer("c")];

  it("moves a rediscovered peer to the end with its new data", () => {
    const updated = withDiscovered(list, peer("a", { ip: "10.0.0.9" }));
    expect(updated.map((p) => p.id)).toEqual(["b", "c", "a"]);
    expect(updated[2].ip).toBe("10.0.0.9");
  });

  it("appends a new peer", () => {
    expect(withDiscovered(list, peer("d")).map((p) => p.id)).toEqual(["a", "b", "c", "d"]);
  });

  it("removes every entry with the id and ignores an unknown id", () => {
    expect(withoutPeer([...list, peer("b")], "b").map((p) => p.id)).toEqual(["a", "c"]);
    expect(withoutPeer(list, "zzz")).toEqual(list);
  });
});

describe("addressLine", () => {
  it.each([
    [null, "10.0.0.1"],
    ["", "10.0.0.1"],
    ["0.2.5", "10.0.0.1 · v0.2.5"],
  ])("version %j shows %s", (version, expected) => {
    expect(addressLine(peer("x", { version }))).toBe(expected);
  });
});
