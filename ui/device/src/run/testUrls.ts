import type { Direction } from "./serverMessages";

/** The control connection on the computer that served this page. */
export function controlUrl(location: Pick<Location, "protocol" | "host">): string {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${location.host}/api/control`;
}

/**
 * One test request's path. The random part makes every request unique, so that nothing between
 * the two ends can answer it from a cache.
 */
export function transferPath(direction: Direction, run: string, stream: number, random: () => number): string {
  const unique = Math.floor(random() * 2 ** 52).toString(36);
  return `/api/${direction}?run=${encodeURIComponent(run)}&stream=${stream}&r=${unique}`;
}
