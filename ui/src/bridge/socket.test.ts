import { describe, expect, it } from "vitest";
import { CONNECTION_LOST, bridgeUrl, createSocketTransport, type SocketLike } from "./socket";

/** A socket the test drives by hand: it opens, answers and drops when the test says so. */
class ScriptedSocket implements SocketLike {
  readyState = 0;
  sentFrames: { id: number; cmd: string; args: unknown }[] = [];
  onopen: SocketLike["onopen"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  onmessage: SocketLike["onmessage"] = null;
  send(data: string) {
    this.sentFrames.push(JSON.parse(data));
  }
  close() {
    this.drop();
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

function harness() {
  const sockets: ScriptedSocket[] = [];
  const urls: string[] = [];
  const retries: { fn: () => void; ms: number }[] = [];
  const transport = createSocketTransport({
    url: () => "ws://127.0.0.1:1/bridge?token=t",
    open: (url) => {
      urls.push(url);
      const s = new ScriptedSocket();
      sockets.push(s);
      return s;
    },
    schedule: (fn, ms) => retries.push({ fn, ms }),
  });
  return { transport, sockets, urls, retries, latest: () => sockets[sockets.length - 1] };
}

describe("socket transport", () => {
  it("queues calls made before the socket opens and sends them with ids and object args", async () => {
    const h = harness();
    const peers = h.transport.invoke("get_peers", {});
    const probe = h.transport.invoke("probe_peer", { ip: "127.0.0.1", port: 15201 });
    expect(h.latest().sentFrames).toEqual([]);
    h.latest().open();
    const [first, second] = h.latest().sentFrames;
    expect(first).toEqual({ id: first.id, cmd: "get_peers", args: {} });
    expect(second).toEqual({ id: second.id, cmd: "probe_peer", args: { ip: "127.0.0.1", port: 15201 } });
    expect(first.id).not.toBe(second.id);
    // answers may come in any order
    h.latest().receive({ id: second.id, ok: null });
    h.latest().receive({ id: first.id, ok: [{ id: "a" }] });
    await expect(peers).resolves.toEqual([{ id: "a" }]);
    await expect(probe).resolves.toBeNull();
  });

  it("rejects with the backend's error text as a plain string", async () => {
    const h = harness();
    h.latest().open();
    const call = h.transport.invoke("nope", {});
    h.latest().receive({ id: h.latest().sentFrames[0].id, error: "Command nope not found" });
    await expect(call).rejects.toBe("Command nope not found");
  });

  it("rejects calls in flight when the socket drops, reconnects with growing back-off and keeps listeners", async () => {
    const h = harness();
    const phases: unknown[] = [];
    await h.transport.listen("test-phase", (p) => phases.push(p));
    h.latest().open();
    const inFlight = h.transport.invoke("run_test", {});
    h.latest().drop();
    await expect(inFlight).rejects.toBe(CONNECTION_LOST);

    // a call made while disconnected waits for the next socket
    const waiting = h.transport.invoke("get_history", {});
    h.retries.shift()!.fn();
    expect(h.sockets).toHaveLength(2);
    h.latest().drop();
    h.retries.shift()!.fn();
    h.latest().open();
    expect(h.latest().sentFrames.map((f) => f.cmd)).toEqual(["get_history"]);
    h.latest().receive({ id: h.latest().sentFrames[0].id, ok: [] });
    await expect(waiting).resolves.toEqual([]);

    h.latest().receive({ event: "test-phase", payload: "upload" });
    expect(phases).toEqual(["upload"]);
  });

  it("backs off longer after each failed attempt and starts over once connected", () => {
    const h = harness();
    for (let i = 0; i < 6; i++) {
      h.latest().drop();
      h.retries[h.retries.length - 1].fn();
    }
    const delays = h.retries.map((r) => r.ms);
    expect(delays).toEqual([...delays].sort((a, b) => a - b));
    expect(delays[0]).toBeLessThan(delays[delays.length - 1]);
    h.latest().open();
    h.latest().drop();
    expect(h.retries[h.retries.length - 1].ms).toBe(delays[0]);
  });

  it("stops delivering an event after unlisten, other subscribers keep theirs", async () => {
    const h = harness();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await h.transport.listen("peer-removed", (p) => a.push(p));
    await h.transport.listen("peer-removed", (p) => b.push(p));
    h.latest().open();
    h.latest().receive({ event: "peer-removed", payload: "x" });
    stopA();
    h.latest().receive({ event: "peer-removed", payload: "y" });
    expect(a).toEqual(["x"]);
    expect(b).toEqual(["x", "y"]);
  });
});

describe("bridgeUrl", () => {
  it("puts the token into the query of the page's own host", () => {
    expect(bridgeUrl("127.0.0.1:15290", "ab12")).toBe("ws://127.0.0.1:15290/bridge?token=ab12");
  });
});
