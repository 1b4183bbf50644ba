import AxeBuilder from "@axe-core/playwright";
import { expect, test, type BrowserContext, type Locator, type Page } from "@playwright/test";
import { openApp } from "./support/app";
import { ensureStoredRun, openIn, tapBridge, THEMES, TOUR, type BridgeTap } from "./support/pageTour";
import { OWN_SERVER } from "./support/testRuns";

const LANGUAGES = ["en", "zh-CN", "de"];
const WCAG_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"];

/** One line per serious or critical finding, with where it is: readable when the check fails. */
async function seriousViolations(page: Page): Promise<string[]> {
  // Colours are judged at rest, not halfway through a fade (a button enabled a moment ago).
  await page.evaluate(async () => {
    const fading = () =>
      document.getAnimations().filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity);
    // A fade cut short by the next one settles as aborted; the next one is waited for in turn.
    for (let running = fading(); running.length > 0; running = fading())
      await Promise.allSettled(running.map((animation) => animation.finished));
  });
  const { violations } = await new AxeBuilder({ page }).withTags(WCAG_AA).analyze();
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(" ")} — ${node.failureSummary ?? ""}`));
}

/** One tapped browser context shared by every case of the enclosing group, with a run in the history. */
function sharedPage(viewport?: { width: number; height: number }) {
  const shared = {} as { context: BrowserContext; tap: BridgeTap; page: Page };
  test.beforeAll(async ({ browser }) => {
    const plain = await browser.newPage();
    await ensureStoredRun(plain);
    await plain.close();
    shared.context = await browser.newContext(viewport ? { viewport } : {});
    shared.tap = await tapBridge(shared.context);
    shared.page = await shared.context.newPage();
  });
  test.afterAll(async () => shared.context.close());
  return shared;
}

test.describe("every page, scanned in each theme and language", () => {
  const shared = sharedPage();
  const cases = TOUR.flatMap((stop) => THEMES.flatMap((theme) => LANGUAGES.map((language) => ({ stop, theme, language }))));
  for (const { stop, theme, language } of cases) {
    test(`${stop.name} in ${theme}, ${language}: no serious violation`, async () => {
      const { page, tap } = shared;
      await openIn(page, stop.path, theme, language);
      await stop.ready(page, tap);
      await expect(page.locator("html")).toHaveAttribute("lang", language);
      expect(await seriousViolations(page)).toEqual([]);
    });
  }
});

// 320 px is a phone; 480 px is the 960 px window zoomed to 200 %.
for (const width of [320, 480]) {
  test.describe(`at ${width} px wide`, () => {
    const shared = sharedPage({ width, height: 640 });
    for (const stop of TOUR) {
      test(`${stop.name} scrolls only up and down`, async () => {
        const { page, tap } = shared;
        await openIn(page, stop.path, "light", "de");
        await stop.ready(page, tap);
        // Whatever is wider than its box would have to be scrolled sideways: the page, or a box that scrolls.
        const overflow = await page.evaluate(() =>
          [document.documentElement, ...document.querySelectorAll("body *")]
            .filter((el) => el.scrollWidth > el.clientWidth + 1)
            .filter((el) => el === document.documentElement || ["auto", "scroll"].includes(getComputedStyle(el).overflowX))
            .map((el) => `${el.tagName.toLowerCase()}.${el.className}`),
        );
        expect(overflow).toEqual([]);
      });
    }
  });
}

/** Presses `key` until `target` has the focus; fails when it is not reached within `limit` presses. */
async function keyTo(page: Page, target: Locator, key = "Tab", limit = 60): Promise<void> {
  for (let presses = 0; presses < limit; presses++) {
    if (await target.evaluate((el) => el === document.activeElement)) {
      // Every stop shows where the focus is.
      expect(await target.evaluate((el) => getComputedStyle(el).outlineStyle)).not.toBe("none");
      return;
    }
    await page.keyboard.press(key);
  }
  throw new Error(`${target} not reached with ${limit} presses of ${key}`);
}

test.describe("a discovered peer", () => {
  const shared = sharedPage();
  test("starts its test from its card with Enter, the card's button named after the peer", async () => {
    const { page, tap } = shared;
    const home = TOUR.find((stop) => stop.name === "home")!;
    await openIn(page, home.path, "light", "en");
    await home.ready(page, tap);
    const start = page.getByRole("button", { name: "Start Test", description: "nas" });
    await keyTo(page, start);
    await page.keyboard.press("Enter");
    await expect(page.getByRole("heading", { name: "nas", level: 1 })).toBeVisible();
  });
});

test("a whole test, from Home to the sorted History, into a run and back, with the keyboard alone", async ({ page }) => {
  await openApp(page);
  await page.evaluate(() => localStorage.setItem("tavrolin_duration", "2"));
  await page.reload();
  await expect(page.getByRole("heading", { name: "Discovered Peers", level: 1 })).toBeVisible();

  // The first stop leads past the navigation.
  await page.keyboard.press("Tab");
  await expect(page.getByRole("link", { name: "Skip to content" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("main")).toBeFocused();

  // The duration is one stop, and Tab moves on past the group.
  const durations = page.getByRole("radiogroup", { name: "Test Duration (upload + download)" });
  await keyTo(page, durations.getByRole("radio").first());
  await page.keyboard.press("Tab");
  await expect(durations.getByRole("radio").nth(1)).not.toBeFocused();

  await keyTo(page, page.getByRole("textbox", { name: "IP address (e.g. 192.168.1.5)" }));
  await page.keyboard.type(OWN_SERVER.ip);
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/test$/);

  const resultsHeading = page.getByRole("heading", { name: "Test Results", level: 1 });
  await expect(resultsHeading).toBeFocused({ timeout: 30_000 });

  // The explanation opens from the keyboard, and Escape closes it with the focus back where it was.
  const helpSummary = page.locator(".responsiveness-help summary");
  await keyTo(page, helpSummary);
  await page.keyboard.press("Enter");
  await expect(page.locator(".responsiveness-explanation")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.locator(".responsiveness-explanation")).toBeHidden();
  await expect(helpSummary).toBeFocused();

  await keyTo(page, page.getByRole("button", { name: "View History" }));
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/history$/);

  const gradeHeader = page.getByRole("columnheader", { name: "Grade" });
  await keyTo(page, gradeHeader.getByRole("button"));
  await page.keyboard.press("Enter");
  await expect(gradeHeader).toHaveAttribute("aria-sort", "descending");
  await page.keyboard.press("Space");
  await expect(gradeHeader).toHaveAttribute("aria-sort", "ascending");
  await expect(page.getByRole("columnheader", { name: "Date" })).toHaveAttribute("aria-sort", "none");

  // A row opens with Enter, its heading takes the focus, and the way back keeps the sorting.
  await keyTo(page, page.locator(".history-table tbody tr").first().getByRole("link"));
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/results\/[0-9a-f-]{36}$/);
  await expect(resultsHeading).toBeFocused();
  await keyTo(page, page.getByRole("button", { name: "← Back to History" }));
  await page.keyboard.press("Enter");
  await expect(gradeHeader).toHaveAttribute("aria-sort", "ascending");

  await keyTo(page, page.getByRole("navigation").getByRole("link", { name: "Home" }), "Shift+Tab");
  await page.keyboard.press("Enter");
  await expect(page.getByRole("heading", { name: "Discovered Peers", level: 1 })).toBeVisible();
});

test("the live region tells each phase of a run, in the page's language", async ({ page }) => {
  await page.addInitScript(() => {
    const said: string[] = [];
    (window as unknown as { __said: string[] }).__said = said;
    new MutationObserver(() => {
      const text = document.querySelector("[data-testid=live-status]")?.textContent;
      if (text && said[said.length - 1] !== text) said.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await openIn(page, "/", "dark", "zh-CN", 2);
  await page.locator(".direct-address").fill(OWN_SERVER.ip);
  await page.locator(".direct-address").press("Enter");
  await expect(page).toHaveURL(/\/results$/, { timeout: 30_000 });

  const said = await page.evaluate(() => (window as unknown as { __said: string[] }).__said);
  const phases = ["正在测量延迟", "正在测量上传速度", "正在测量下载速度"];
  expect(said.filter((text) => phases.includes(text))).toEqual(phases);
  // Between the phases come only figures, in the page's language too.
  expect(said.filter((text) => !phases.includes(text)).every((text) => /^(每秒 [\d.]+ 兆比特|[\d.]+ 毫秒)$/.test(text))).toBe(true);
});
