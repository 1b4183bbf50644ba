import { expect, test, type Page } from "@playwright/test";
import type { TestResult } from "../src/bridge/records";
import { formatFixed } from "../src/format/formatFixed";
import { appPath, navigate, openApp } from "./support/app";
import {
  askBackend,
  closedPort,
  connectDirectly,
  openHomeWithDuration,
  OWN_SERVER,
} from "./support/testRuns";

interface SeenOnTestPage {
  phases: string[];
  live: string[];
  notes: string[];
}

/**
 * Records every distinct state the Test page shows, in order, so that short phases (the latency
 * phase lasts milliseconds on loopback) cannot slip between two polls.
 */
function recordTestPage() {
  const seen = { phases: [] as string[], live: [] as string[], notes: [] as string[] };
  (window as unknown as { __seen: typeof seen }).__seen = seen;
  const keep = (list: string[], selector: string) => {
    const text = document.querySelector(selector)?.textContent;
    if (text && list[list.length - 1] !== text) list.push(text);
  };
  new MutationObserver(() => {
    keep(seen.phases, "[data-testid=phase-pill]");
    keep(seen.live, "[data-testid=live-figure]");
    keep(seen.notes, ".test-note");
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const seenOnTestPage = (page: Page) =>
  page.evaluate(() => (window as unknown as { __seen: SeenOnTestPage }).__seen);

async function historyOf(page: Page): Promise<TestResult[]> {
  const answer = await askBackend<TestResult[]>(page, "get_history");
  expect(answer.error).toBeUndefined();
  return answer.ok!;
}

function detailValue(page: Page, key: string) {
  return page.locator(".detail-row", { has: page.locator(".detail-key", { hasText: key }) }).locator(".detail-value");
}

test("a direct connection to this machine runs latency, upload and download, then shows the results", async ({
  page,
}) => {
  await page.addInitScript(recordTestPage);
  await openApp(page);
  await openHomeWithDuration(page, 2);
  await connectDirectly(page, OWN_SERVER.ip);

  await expect(page.getByRole("heading", { name: OWN_SERVER.ip })).toBeVisible();
  await expect(page.getByText(`${OWN_SERVER.ip}:${OWN_SERVER.port}`)).toBeVisible();
  await expect(page).toHaveURL(/\/results$/, { timeout: 30_000 });

  const seen = await seenOnTestPage(page);
  expect(seen.phases).toEqual(["◎ Latency", "↑ Upload", "↓ Download"]);
  expect(seen.notes).toEqual(["Measuring latency (20 pings)…", "2s upload + 2s download — please wait…"]);
  // Before any event: 0.00 ms; each throughput phase starts again from 0.0 Mbps, then moves.
  expect(seen.live[0]).toBe("0.00ms");
  expect(seen.live.filter((text) => text === "0.0Mbps")).toHaveLength(2);
  const rates = seen.live.filter((text) => /^\d+\.\dMbps$/.test(text) && text !== "0.0Mbps");
  expect(new Set(rates).size).toBeGreaterThan(2);

  const [stored] = await historyOf(page);
  await expect(page.getByRole("heading", { name: "Test Results" })).toBeVisible();
  await expect(page.getByTestId("figure-upload")).toHaveText(`↑ Upload${formatFixed(stored.upload_mbps, 1)}Mbps`);
  await expect(page.getByTestId("figure-download")).toHaveText(
    `↓ Download${formatFixed(stored.download_mbps, 1)}Mbps`,
  );
  await expect(page.getByTestId("figure-latency")).toHaveText(
    `◎ Latency (avg)${formatFixed(stored.latency_avg_ms, 2)}ms`,
  );
  // Both curves are drawn from the collected samples.
  await expect(page.getByTestId("results-chart").locator("path.recharts-curve")).toHaveCount(2);
  await expect(detailValue(page, "Peer")).toHaveText(OWN_SERVER.ip);
  await expect(detailValue(page, "Duration")).toHaveText("2s");
  await expect(detailValue(page, "Parallel streams")).toHaveText("1×");
  await expect(detailValue(page, "Packet loss")).toHaveText(`${formatFixed(stored.latency_loss_pct, 0)} %`);
  const testedAt = await page.evaluate((timestamp) => new Date(timestamp).toLocaleString(), stored.timestamp);
  await expect(detailValue(page, "Tested at")).toHaveText(testedAt);

  const diagnosis = page.getByTestId("diagnosis");
  await expect(diagnosis).toContainText("Diagnosis");
  await expect(diagnosis.locator(".diagnosis-loading")).toHaveCount(0);
  await expect(diagnosis.locator(".diagnosis-ok, .finding").first()).toBeVisible();

  await page.getByRole("button", { name: "View History" }).click();
  await expect(page).toHaveURL(/\/history$/);
  await expect(page.locator(".history-table tbody tr").first()).toContainText(formatFixed(stored.upload_mbps, 1));
  await page.goBack();
  await page.getByRole("button", { name: "Test Again" }).click();
  await expect(page.getByRole("heading", { name: "Discovered Peers" })).toBeVisible();
});

test("a run against a closed port shows the backend's error text exactly, and the way home", async ({ page }) => {
  const port = await closedPort();
  await openApp(page);
  await connectDirectly(page, "127.0.0.1", port);

  const failed = page.getByTestId("test-failed");
  await expect(failed.getByRole("heading", { name: "Test Failed" })).toBeVisible({ timeout: 20_000 });
  const answer = await askBackend(page, "run_test", {
    targetIp: "127.0.0.1",
    targetPort: port,
    remoteName: "127.0.0.1",
    durationSecs: 2,
    streams: 1,
  });
  expect(answer.error).toMatch(/^Latency connect failed: /);
  await expect(failed.locator(".test-failed-text")).toHaveText(answer.error!);

  await failed.getByRole("button", { name: "Back to Home" }).click();
  expect(appPath(page)).toBe("/");
});

test("leaving during a run ignores its outcome, and the finished run is listed in the history", async ({ page }) => {
  await openApp(page);
  const before = (await historyOf(page)).length;
  await openHomeWithDuration(page, 2);
  await connectDirectly(page, OWN_SERVER.ip);
  await expect(page.getByTestId("phase-pill")).toHaveText("↑ Upload", { timeout: 15_000 });

  await navigate(page, "History");
  await expect.poll(async () => (await historyOf(page)).length, { timeout: 30_000 }).toBe(before + 1);
  // The answer has come back to the page by now; it must not move to the results.
  await expect(page.getByRole("heading", { name: /^History/ })).toBeVisible();
  expect(appPath(page)).toBe("/history");

  // The list is read when the page opens, so the run shows after reopening.
  await navigate(page, "Home");
  await navigate(page, "History");
  await expect(page.getByRole("heading", { name: `History (${before + 1})` })).toBeVisible();
});

test("the Test and Results pages send a visitor without navigation state home", async ({ page }) => {
  await openApp(page, "/test");
  await expect(page.getByRole("heading", { name: "Discovered Peers" })).toBeVisible();
  await openApp(page, "/results");
  await expect(page.getByRole("heading", { name: "Discovered Peers" })).toBeVisible();
});
