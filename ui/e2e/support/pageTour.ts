import { expect, type BrowserContext, type Page } from "@playwright/test";
import type { Peer, TestResult } from "../../src/bridge/records";
import { sampleResult } from "../../src/testing/sampleResult";
import { interfaceUrl } from "./app";
import { askBackend, OWN_SERVER } from "./testRuns";

/**
 * Sits between every page of a context and the real backend: calls pass through, except run_test,
 * which is held so that a made-up run stores nothing and the test decides when and how it ends.
 * Events can be pushed into the latest page as discovery or a running test would send them.
 */
export interface BridgeTap {
  push(event: string, payload: unknown): void;
  /** Answers the held run_test call of the latest page. */
  finishRun(result: TestResult): void;
  /** Whether the latest page has had its answer to get_peers, after which events alone change the list. */
  peersLoaded(): boolean;
}

export async function tapBridge(context: BrowserContext): Promise<BridgeTap> {
  let toPage: ((frame: string) => void) | undefined;
  let heldRun: number | undefined;
  let peersLoaded = false;
  await context.routeWebSocket(/\/bridge\?/, (ws) => {
    const server = ws.connectToServer();
    const peerCalls = new Set<number>();
    peersLoaded = false;
    ws.onMessage((message) => {
      const call = JSON.parse(String(message)) as { id: number; cmd: string };
      if (call.cmd === "get_peers") peerCalls.add(call.id);
      if (call.cmd === "run_test") heldRun = call.id;
      else server.send(message);
    });
    server.onMessage((message) => {
      ws.send(message);
      const frame = JSON.parse(String(message)) as { id?: number };
      if (frame.id !== undefined && peerCalls.delete(frame.id)) peersLoaded = true;
    });
    toPage = (frame) => ws.send(frame);
  });
  const send = (frame: object) => {
    if (!toPage) throw new Error("no page has opened its bridge socket yet");
    toPage(JSON.stringify(frame));
  };
  return {
    push: (event, payload) => send({ event, payload }),
    finishRun(result) {
      if (heldRun === undefined) throw new Error("no run_test call is held");
      send({ id: heldRun, ok: result });
      heldRun = undefined;
    },
    peersLoaded: () => peersLoaded,
  };
}

export const THEMES = ["light", "dark"] as const;
export type Theme = (typeof THEMES)[number];

/** Opens `path` afresh in the given theme and language, as stored by the Settings page. */
export async function openIn(page: Page, path: string, theme: Theme, language: string, duration = 10): Promise<void> {
  const origin = interfaceUrl().origin;
  if (!page.url().startsWith(origin)) await page.goto(interfaceUrl().href);
  await page.evaluate(
    ([theme, language, duration]) => {
      localStorage.setItem("tavrolin-theme", theme);
      localStorage.setItem("tavrolin-lang", language);
      localStorage.setItem("tavrolin_duration", duration);
    },
    [theme, language, String(duration)] as const,
  );
  await page.goto(new URL(path, origin).href);
  await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
}

const FAKE_PEERS: Peer[] = [
  { id: "a._tavrolin._tcp.local.", name: "Studio PC", ip: "127.0.0.31", port: 15201, version: "0.2.5", proto: 2 },
  { id: "b._tavrolin._tcp.local.", name: "nas", ip: "127.0.0.40", port: 15201, version: null, proto: 2 },
];

/**
 * A result every kind of finding fires on: errors, warnings and a note, and a poor grade. Its link
 * fields (Wi-Fi here with a weak signal, a peer whose gigabit port came up at 100 Mbit/s, a lossy
 * upload) fill the Link card and the link findings in every language.
 */
export const RESULT_WITH_FINDINGS: TestResult = sampleResult({
  id: "a11y-findings",
  remote_name: OWN_SERVER.ip,
  remote_ip: OWN_SERVER.ip,
  upload_mbps: 61.4,
  download_mbps: 94.2,
  duration_secs: 10,
  latency_avg_ms: 25.3,
  latency_max_ms: 40.1,
  latency_jitter_ms: 2.4,
  latency_median_ms: 24.8,
  upload_loaded_samples: 95,
  upload_loaded_p50_ms: 66.1,
  upload_loaded_p90_ms: 80.5,
  upload_loaded_p99_ms: 91,
  upload_loaded_loss_pct: 0,
  upload_grade: "B",
  download_loaded_samples: 96,
  download_loaded_p50_ms: 290.7,
  download_loaded_p90_ms: 330,
  download_loaded_p99_ms: 370,
  download_loaded_loss_pct: 1,
  download_grade: "D",
  load_grade: "D",
  local_link_kind: "wireless",
  local_link_mbps: 144.4,
  peer_link_kind: "wired",
  peer_link_mbps: 100,
  link_ceiling_mbps: 94.1,
  upload_retrans_pct: 1.8,
  download_retrans_pct: 0.02,
  local_link_mtu: 1500,
  local_wifi_freq_mhz: 2437,
  local_wifi_width_mhz: 20,
  local_wifi_signal_dbm: -72,
  local_wifi_tx_mbps: 144.4,
  local_wifi_rx_mbps: 130,
  peer_link_mtu: 1500,
  peer_link_duplex: "full",
  peer_link_common_mbps: 1000,
  peer_link_supported_mbps: 1000,
  upload_rwnd_limited_pct: 12,
  download_rwnd_limited_pct: 3,
});

/** Starts a test from Home's direct-connect row (by class, so in any language); the run is held. */
async function startHeldRun(page: Page, tap: BridgeTap): Promise<void> {
  await page.locator(".direct-address").fill(OWN_SERVER.ip);
  await page.locator(".direct-row .btn-primary").click();
  await expect(page).toHaveURL(/\/test$/);
  await expect(page.locator(".test-page")).toBeVisible();
  tap.push("test-phase", "upload");
  for (const [ms, mbps] of [[500, 310.2], [1000, 402.5], [1500, 388.9], [2000, 415]])
    tap.push("test-progress", { phase: "upload", elapsed_ms: ms, current_mbps: mbps });
  tap.push("test-loaded-latency", { phase: "upload", elapsed_ms: 900, rtt_ms: 12.4 });
  await expect(page.locator(".test-live-value")).toHaveText("415.0");
}

export interface TourStop {
  name: string;
  path: string;
  /** Brings the page into the state worth looking at, once it has been opened. */
  ready(page: Page, tap: BridgeTap): Promise<void>;
}

/** Every page of the interface, each in the state where it shows the most. */
export const TOUR: TourStop[] = [
  {
    name: "home",
    path: "/",
    async ready(page, tap) {
      // The badge shows once the new page's socket has answered, so the flag below is this page's.
      await expect(page.getByTestId("server-badge")).toBeAttached();
      await expect.poll(() => tap.peersLoaded()).toBe(true);
      for (const peer of FAKE_PEERS) tap.push("peer-discovered", peer);
      await expect(page.getByTestId("peer-card")).toHaveCount(FAKE_PEERS.length);
    },
  },
  { name: "test", path: "/", ready: startHeldRun },
  {
    name: "results",
    path: "/",
    async ready(page, tap) {
      await startHeldRun(page, tap);
      tap.push("test-phase", "download");
      for (const [ms, mbps] of [[500, 88.1], [1000, 94.2]])
        tap.push("test-progress", { phase: "download", elapsed_ms: ms, current_mbps: mbps });
      await expect(page.locator(".test-live-value")).toHaveText("94.2");
      tap.finishRun(RESULT_WITH_FINDINGS);
      await expect(page).toHaveURL(/\/results$/);
      await expect(page.locator(".finding").first()).toBeVisible();
      await expect(page.getByTestId("link-card")).toBeVisible();
      await expect(page.locator(".results-chart .recharts-curve")).toHaveCount(2);
    },
  },
  {
    name: "history",
    path: "/history",
    async ready(page) {
      await expect(page.locator(".history-table tbody tr").first()).toBeVisible();
    },
  },
  {
    name: "stored run",
    path: "/history",
    async ready(page) {
      await page.locator(".history-open").first().click();
      await expect(page).toHaveURL(/\/results\/[^/]+$/);
      // The lines themselves: a pointer resting on the chart adds the tooltip's cursor.
      await expect(page.locator(".results-chart .recharts-line-curve")).toHaveCount(2);
      await expect(page.locator(".diagnosis-loading")).toHaveCount(0);
    },
  },
  {
    name: "peer trend",
    path: "/history",
    async ready(page) {
      const picker = page.locator(".history-peer-filter select");
      await picker.selectOption({ index: 1 });
      await expect(page.locator('.trend-dot[data-series="download"]').first()).toBeVisible();
    },
  },
  {
    name: "compare",
    path: "/history",
    async ready(page) {
      // One stored run is enough: compared with itself, every part of the page shows.
      const id = await page.locator(".history-table tbody tr").first().getAttribute("data-run-id");
      await page.goto(new URL(`/compare/${id}/${id}`, page.url()).href);
      await expect(page.getByTestId("compare-table")).toBeVisible();
      await expect(page.locator(".compare-chart .recharts-line-curve")).toHaveCount(4);
    },
  },
  { name: "settings", path: "/settings", ready: async (page) => expect(page.locator(".picker-card").first()).toBeVisible() },
  { name: "guide", path: "/guide", ready: async (page) => expect(page.locator(".guide-section").first()).toBeVisible() },
];

/** Makes sure the history holds at least one real run, measured against this machine's own server. */
export async function ensureStoredRun(page: Page): Promise<void> {
  await page.goto(interfaceUrl().href);
  const stored = await askBackend<TestResult[]>(page, "get_history");
  if ((stored.ok ?? []).length > 0) return;
  const run = await askBackend(page, "run_test", {
    targetIp: OWN_SERVER.ip,
    targetPort: OWN_SERVER.port,
    remoteName: OWN_SERVER.ip,
    durationSecs: 2,
    streams: 1,
  });
  expect(run.error).toBeUndefined();
}
