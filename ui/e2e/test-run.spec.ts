import { expect, test, type Page } from "@playwright/test";
import { fitsDeclaredType, TEST_RESULT_KEYS, TEST_RESULT_VALUE_TYPES, type TestResult } from "../src/bridge/records";
import { formatFixed } from "../src/format/formatFixed";
import { appPath, navigate, openApp } from "./support/app";
import {
  askBackend,
  closedPort,
  connectDirectly,
  openHomeWithDuration,
  OWN_SERVER,
  recordAnswers,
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
  const runAnswers = recordAnswers<Record<string, unknown>>(page, "run_test");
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
  // The record the backend really answered has exactly the keys of the interface's type, in its
  // order, each value of the type it declares.
  await expect.poll(() => runAnswers.length).toBe(1);
  const answered = runAnswers[0].ok!;
  expect(Object.keys(answered)).toEqual(TEST_RESULT_KEYS);
  const misfits = Object.entries(answered)
    .filter(([key, value]) => !fitsDeclaredType(TEST_RESULT_VALUE_TYPES[key as keyof TestResult], value))
    .map(([key, value]) => `${key}: ${JSON.stringify(value)}`);
  expect(misfits).toEqual([]);
  expect(answered).toEqual(stored);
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

test("two pages starting a test at the same moment: one runs, the other is refused at once", async ({ page }) => {
  const other = await page.context().newPage();
  const pages = [page, other];
  await openApp(page);
  await openApp(other);
  const before = (await historyOf(page)).length;
  for (const each of pages) {
    await openHomeWithDuration(each, 2);
    await each.getByPlaceholder("IP address (e.g. 192.168.1.5)").fill(OWN_SERVER.ip);
  }
  await Promise.all(pages.map((each) => each.getByRole("button", { name: "Connect", exact: true }).click()));

  let refusedAt = -1;
  await expect
    .poll(
      async () => {
        const shown = await Promise.all(pages.map((each) => each.getByTestId("test-failed").isVisible()));
        refusedAt = shown.indexOf(true);
        return refusedAt;
      },
      { timeout: 20_000 },
    )
    .not.toBe(-1);
  const refused = pages[refusedAt];
  const runner = pages[1 - refusedAt];

  const failed = refused.getByTestId("test-failed");
  await expect(failed.getByRole("heading", { name: "Test Failed" })).toBeVisible();
  await expect(failed.locator(".test-failed-text")).toHaveText(
    "Another test is already running on this computer. Wait until it has finished, then start this one again.",
  );
  // The other run is still going, and the backend says why in its own words.
  expect(appPath(runner)).toBe("/test");
  const answer = await askBackend(refused, "run_test", {
    targetIp: OWN_SERVER.ip,
    targetPort: OWN_SERVER.port,
    remoteName: OWN_SERVER.ip,
    durationSecs: 2,
    streams: 1,
  });
  expect(answer.error).toBe("Another test is already running");

  await expect(runner).toHaveURL(/\/results$/, { timeout: 30_000 });
  expect((await historyOf(runner)).length).toBe(before + 1);
  await other.close();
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
