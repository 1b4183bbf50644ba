import type { BrowserTestStatus } from "../bridge/records";

/** Only plain http addresses are shown as links: the answer comes from the backend, but a link is a link. */
const PAGE_URL = /^http:\/\/[^\s/?#]+\/$/;

/** The browser-test status in an answer, or undefined for an answer of no known form. */
export function browserTestStatus(answer: unknown): BrowserTestStatus | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const { enabled, urls } = answer as Record<string, unknown>;
  if (typeof enabled !== "boolean") return undefined;
  const list = Array.isArray(urls) ? urls.filter((url): url is string => typeof url === "string" && PAGE_URL.test(url)) : [];
  return { enabled, urls: list };
}
