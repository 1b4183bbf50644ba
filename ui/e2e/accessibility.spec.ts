import AxeBuilder from "@axe-core/playwright";
import { expect, test, type BrowserContext, type Page } from "@playwright/test";
import { ensureStoredRun, openIn, tapBridge, THEMES, TOUR, type BridgeTap } from "./support/pageTour";

const LANGUAGES = ["en", "zh-CN", "de"];
const WCAG_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"];

/** One line per serious or critical finding, with where it is: readable when the check fails. */
async function seriousViolations(page: Page): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page }).withTags(WCAG_AA).analyze();
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(" ")} — ${node.failureSummary ?? ""}`));
}

test.describe("every page, scanned in each theme and language", () => {
  let context: BrowserContext;
  let tap: BridgeTap;
  let page: Page;

  test.beforeAll(async ({ browser }) => {
    const plain = await browser.newPage();
    await ensureStoredRun(plain);
    await plain.close();
    context = await browser.newContext();
    tap = await tapBridge(context);
    page = await context.newPage();
  });
  test.afterAll(async () => context.close());

  const cases = TOUR.flatMap((stop) => THEMES.flatMap((theme) => LANGUAGES.map((language) => ({ stop, theme, language }))));
  for (const { stop, theme, language } of cases) {
    test(`${stop.name} in ${theme}, ${language}: no serious violation`, async () => {
      await openIn(page, stop.path, theme, language);
      await stop.ready(page, tap);
      await expect(page.locator("html")).toHaveAttribute("lang", language);
      expect(await seriousViolations(page)).toEqual([]);
    });
  }
});
