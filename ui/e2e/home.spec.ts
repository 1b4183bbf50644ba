import { expect, test, type Page } from "@playwright/test";
import { appPath, openApp } from "./support/app";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Passes the page's bridge traffic through to the real backend, recording the calls, but keeps
 * run_test back so that starting a test stores nothing in the shared history.
 */
async function holdBackTests(page: Page): Promise<Call[]> {
  const calls: Call[] = [];
  await page.routeWebSocket(/\/bridge\?/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      const call = JSON.parse(String(message)) as Call;
      calls.push(call);
      if (call.cmd !== "run_test") server.send(message);
    });
  });
  return calls;
}

/**
 * Lets the test push backend events into the page, as discovery would on a real network, and keeps
 * run_test from reaching the backend. The
 * returned `peersLoaded` resolves once the page's get_peers call has been answered, after which
 * the answer can no longer replace what the events build.
 */
async function eventInjector(page: Page, discovery: unknown = DISCOVERY_WORKS) {
  let toPage: ((frame: string) => void) | undefined;
  let answered = 0;
  await page.routeWebSocket(/\/bridge\?/, (ws) => {
    const server = ws.connectToServer();
    const peerCalls = new Set<number>();
    ws.onMessage((message) => {
      const call = JSON.parse(String(message)) as { id: number; cmd: string };
      if (call.cmd === "get_peers") peerCalls.add(call.id);
      // Whether this machine runs an mDNS responder is no matter of these tests.
      if (call.cmd === "get_discovery_status") {
        ws.send(JSON.stringify({ id: call.id, ok: discovery }));
        return;
      }
      // a made-up peer is never to be measured
      if (call.cmd !== "run_test") server.send(message);
    });
    server.onMessage((message) => {
      const frame = JSON.parse(String(message)) as { id?: number };
      ws.send(message);
      if (frame.id !== undefined && peerCalls.has(frame.id)) answered++;
    });
    toPage = (frame) => ws.send(frame);
  });
  return {
    peersLoaded: () => expect.poll(() => answered).toBeGreaterThan(0),
    push(event: string, payload: unknown) {
      if (!toPage) throw new Error("the page has no bridge socket yet");
      toPage(JSON.stringify({ event, payload }));
    },
  };
}

const DISCOVERY_WORKS = { available: true };

const peer = (id: string, name: string, ip: string, version: string | null) => ({
  id,
  name,
  ip,
  port: 15201,
  version,
  proto: 2,
});

const navigationState = (page: Page) => page.evaluate(() => window.history.state?.usr);

test.describe("Home", () => {
  test("shows the empty peer list and the other-platforms link", async ({ page }) => {
    const { peersLoaded } = await eventInjector(page);
    await openApp(page);
    await peersLoaded();
    await expect(page.getByText("No peers found")).toBeVisible();
    await expect(page.getByText("Make sure other devices are running Tavrolin on the same network.")).toBeVisible();
    await expect(page.locator(".update-notice")).toHaveText(/^✨ v0\.1\.9 improved/);
    const link = page.locator(".other-platforms a");
    await expect(link).toHaveAttribute("target", "_blank");
    await expect(link).toHaveAttribute("rel", /noreferrer/);
    expect(await link.textContent()).toBe(await link.getAttribute("href"));
  });

  test("keeps the peer list current from discovery events and starts a test from a card", async ({ page }) => {
    const { push, peersLoaded } = await eventInjector(page);
    await openApp(page);
    await peersLoaded();
    await expect(page.getByText("No peers found")).toBeVisible();
    const cards = page.getByTestId("peer-card");
    push("peer-discovered", peer("a._tavrolin._tcp.local.", "Studio PC", "127.0.0.31", "0.2.5"));
    push("peer-discovered", peer("b._tavrolin._tcp.local.", "nas", "127.0.0.40", null));
    await expect(cards.locator(".peer-name")).toHaveText(["Studio PC", "nas"]);
    await expect(cards.locator(".peer-address")).toHaveText(["127.0.0.31 · v0.2.5", "127.0.0.40"]);

    // resolved again: moves to the end with its new data, never doubled
    push("peer-discovered", peer("a._tavrolin._tcp.local.", "Studio PC", "127.0.0.32", "0.2.6"));
    await expect(cards.locator(".peer-address")).toHaveText(["127.0.0.40", "127.0.0.32 · v0.2.6"]);
    push("peer-removed", "unknown._tavrolin._tcp.local.");
    push("peer-removed", "b._tavrolin._tcp.local.");
    await expect(cards.locator(".peer-name")).toHaveText(["Studio PC"]);

    await cards.getByRole("button", { name: "Start Test" }).click();
    await expect.poll(() => appPath(page)).toBe("/test");
    expect(await navigationState(page)).toEqual({
      peer: peer("a._tavrolin._tcp.local.", "Studio PC", "127.0.0.32", "0.2.6"),
      duration: 15,
      streams: 1,
      both: false,
      realtime: "call",
    });
  });

  test("says why discovery is unavailable instead of No peers found, and follows the status as it changes", async ({
    page,
  }) => {
    const { push, peersLoaded } = await eventInjector(page, {
      available: false,
      reason: "no-responder",
      detail: "Failed to create mDNS daemon: Daemon not running",
    });
    await openApp(page);
    await peersLoaded();
    const cause = page.getByTestId("discovery-unavailable");
    await expect(cause).toContainText("Discovery is unavailable");
    await expect(cause).toContainText("No mDNS responder (avahi-daemon) is running on this computer");
    await expect(cause.locator("code")).toHaveText("sudo systemctl start avahi-daemon");
    await expect(cause).toContainText("Tests by address still work");
    await expect(page.getByText("No peers found")).toHaveCount(0);
    // The way that still works is right below.
    await expect(page.getByRole("button", { name: "Connect" })).toBeVisible();

    push("discovery-status", { available: true });
    await expect(page.getByText("No peers found")).toBeVisible();
    await expect(cause).toHaveCount(0);

    push("discovery-status", { available: false, reason: "failed", detail: "bind: Address in use" });
    await expect(cause).toContainText("Peer discovery could not start.");
    await expect(cause.locator("code")).toHaveText("bind: Address in use");

    // A peer found all the same is listed.
    push("peer-discovered", peer("a._tavrolin._tcp.local.", "Studio PC", "127.0.0.31", null));
    await expect(page.getByTestId("peer-card")).toHaveCount(1);
    await expect(cause).toHaveCount(0);

    // In German and Chinese too.
    for (const [lang, text] of [
      ["de", "kein mDNS-Responder (avahi-daemon)"],
      ["zh-CN", "mDNS 响应程序（avahi-daemon）"],
    ]) {
      await page.evaluate((value) => localStorage.setItem("tavrolin-lang", value), lang);
      await page.reload();
      await expect(cause).toContainText(text);
      await expect(cause.locator("code")).toHaveText("sudo systemctl start avahi-daemon");
    }
    await page.evaluate(() => localStorage.removeItem("tavrolin-lang"));
  });

  test("stores the chosen duration and shows it again", async ({ page }) => {
    await openApp(page);
    await page.getByRole("radio", { name: "30s" }).click();
    await expect(page.getByRole("radio", { name: "30s" })).toHaveClass(/active/);
    expect(await page.evaluate(() => localStorage.getItem("tavrolin_duration"))).toBe("30");
    await page.reload();
    await expect(page.getByRole("radio", { name: "30s" })).toHaveClass(/active/);
    await expect(page.locator(".choice.active")).toHaveCount(1);
  });

  test("refresh turns the arrow and disables the button until it is done", async ({ page }) => {
    await openApp(page);
    const button = page.getByRole("button", { name: /Refresh/ });
    await button.click();
    await expect(page.getByRole("button", { name: "Refreshing…", exact: true })).toBeDisabled();
    await expect(page.locator(".refresh-arrow.spinning")).toHaveCount(1);
    await expect(page.getByRole("button", { name: "Refresh", exact: true })).toBeEnabled();
    await expect(page.locator(".refresh-arrow.spinning")).toHaveCount(0);
  });
});

test.describe("direct connection", () => {
  test("to 127.0.0.1 reaches the Test page with the synthetic peer and the probe's protocol", async ({ page }) => {
    const calls = await holdBackTests(page);
    await openApp(page);
    await page.getByPlaceholder("IP address (e.g. 192.168.1.5)").fill("  127.0.0.1 ");
    await page.getByRole("button", { name: "Connect" }).click();
    await expect.poll(() => appPath(page)).toBe("/test");

    expect(calls.find((c) => c.cmd === "probe_peer")?.args).toEqual({ ip: "127.0.0.1", port: 15201 });
    expect(await navigationState(page)).toEqual({
      peer: { id: "manual:127.0.0.1:15201", name: "127.0.0.1", ip: "127.0.0.1", port: 15201, version: null, proto: 2 },
      duration: 15,
      streams: 1,
      both: false,
      realtime: "call",
    });
    await expect.poll(() => calls.find((c) => c.cmd === "run_test")?.args).toEqual({
      targetIp: "127.0.0.1",
      targetPort: 15201,
      remoteName: "127.0.0.1",
      durationSecs: 15,
      streams: 1,
    });
    // no navigation link belongs to the Test page
    await expect(page.locator(".nav-link.active")).toHaveCount(0);
  });

  test("to [::1] with its port in the brackets reaches the Test page, shown bracketed", async ({ page }) => {
    const calls = await holdBackTests(page);
    await openApp(page);
    await page.getByPlaceholder("Port").fill("");
    await page.getByPlaceholder("IP address (e.g. 192.168.1.5)").fill(" [::1]:15201 ");
    await page.getByRole("button", { name: "Connect" }).click();
    await expect.poll(() => appPath(page)).toBe("/test");

    expect(calls.find((c) => c.cmd === "probe_peer")?.args).toEqual({ ip: "::1", port: 15201 });
    expect(await navigationState(page)).toMatchObject({
      peer: { id: "manual:[::1]:15201", name: "::1", ip: "::1", port: 15201, proto: 2 },
    });
    await expect(page.locator(".test-target-address")).toHaveText("[::1]:15201");
    await expect.poll(() => calls.find((c) => c.cmd === "run_test")?.args).toMatchObject({ targetIp: "::1" });
  });

  test("hands on a stored duration that is not offered, the stored streams, and the default port for 0", async ({
    page,
  }) => {
    const calls = await holdBackTests(page);
    await openApp(page);
    await page.evaluate(() => {
      localStorage.setItem("tavrolin_duration", "20");
      localStorage.setItem("tavrolin_streams", "8");
    });
    await page.reload();
    await expect(page.locator(".choice.active")).toHaveCount(0);
    await page.getByPlaceholder("Port").fill("0");
    await page.getByPlaceholder("IP address (e.g. 192.168.1.5)").fill("127.0.0.1");
    await page.getByPlaceholder("Port").press("Enter");
    await expect.poll(() => appPath(page)).toBe("/test");
    expect(await navigationState(page)).toMatchObject({
      peer: { id: "manual:127.0.0.1:15201", port: 15201 },
      duration: 20,
      streams: 8,
    });
    await expect.poll(() => calls.find((c) => c.cmd === "run_test")?.args).toMatchObject({ durationSecs: 20, streams: 8 });
  });

  test("to a port where nothing listens goes ahead without a protocol", async ({ page }) => {
    const calls = await holdBackTests(page);
    await openApp(page);
    await page.getByPlaceholder("IP address (e.g. 192.168.1.5)").fill("127.0.0.1");
    await page.getByPlaceholder("Port").fill("1");
    await page.getByRole("button", { name: "Connect" }).click();
    await expect.poll(() => appPath(page)).toBe("/test");
    expect(await navigationState(page)).toMatchObject({
      peer: { id: "manual:127.0.0.1:1", port: 1, proto: null, version: null },
    });
    expect(calls.some((c) => c.cmd === "probe_peer")).toBe(true);
  });

  test("with only blanks keeps Connect disabled and ignores Enter", async ({ page }) => {
    const calls = await holdBackTests(page);
    await openApp(page);
    const address = page.getByPlaceholder("IP address (e.g. 192.168.1.5)");
    await address.fill("   ");
    await expect(page.getByRole("button", { name: "Connect" })).toBeDisabled();
    await address.press("Enter");
    await page.getByPlaceholder("Port").press("Enter");
    // calls travel in order: once the refresh's call is through, a probe would have been too
    const peerCalls = () => calls.filter((c) => c.cmd === "get_peers").length;
    await expect.poll(peerCalls).toBe(1);
    await page.getByRole("button", { name: /Refresh/ }).click();
    await expect.poll(peerCalls).toBe(2);
    expect(calls.some((c) => c.cmd === "probe_peer")).toBe(false);
    expect(appPath(page)).toBe("/");
  });
});
