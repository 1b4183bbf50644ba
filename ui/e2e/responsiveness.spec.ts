import { expect, test } from "@playwright/test";
import type { TestResult } from "../src/bridge/records";
import { formatFixed } from "../src/format/formatFixed";
import { navigate, openApp } from "./support/app";
import { askBackend, runTestToResults } from "./support/testRuns";

/** Notes whether the Test page ever showed the latency-under-load line, however briefly. */
function watchLoadLine() {
  const seen = { loadLine: false };
  (window as unknown as { __load: typeof seen }).__load = seen;
  new MutationObserver(() => {
    if (document.querySelector("[data-testid=load-latency]")) seen.loadLine = true;
  }).observe(document, { subtree: true, childList: true });
}

const dashOr = (text: string | undefined) => text ?? "—";

test("the Results card and the History column show the responsiveness the backend stored, or dashes", async ({
  page,
}) => {
  await page.addInitScript(watchLoadLine);
  await openApp(page);
  await runTestToResults(page, 2);
  expect(await page.evaluate(() => (window as unknown as { __load: { loadLine: boolean } }).__load.loadLine)).toBe(
    true,
  );

  const [stored] = (await askBackend<TestResult[]>(page, "get_history")).ok!;
  const card = page.getByTestId("responsiveness");
  await expect(card.locator(".responsiveness-heading")).toHaveText("Responsiveness");
  await expect(card.locator(".load-summary-grade")).toHaveText(dashOr(stored.load_grade ?? undefined));
  const median = stored.latency_median_ms;
  // The idle median is the first idle figure; the idle RPM stands below it.
  await expect(card.locator(".load-idle-value").first()).toHaveText(median == null ? "—" : `${formatFixed(median, 2)} ms`);
  for (const direction of ["upload", "download"] as const) {
    const row = card.locator(`tr[data-direction=${direction}]`);
    await expect(row.locator(".load-row-grade")).toHaveText(dashOr(stored[`${direction}_grade`] ?? undefined));
  }
  // The explanation opens on a click (a tap on a touch screen).
  await expect(card.locator(".responsiveness-explanation")).toBeHidden();
  await card.locator(".responsiveness-help summary").click();
  await expect(card.locator(".responsiveness-explanation")).toBeVisible();

  await navigate(page, "History");
  const header = page.locator(".history-table th", { hasText: "Grade" });
  await expect(header).toHaveText("Grade");
  const newest = page.locator(".history-table tbody tr").first();
  await expect(newest.locator("td.history-grade")).toHaveText(dashOr(stored.load_grade ?? undefined));
  await header.click();
  await expect(header).toHaveText("Grade ▼");
});
