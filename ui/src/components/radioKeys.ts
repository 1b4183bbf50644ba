/**
 * The option an arrow key moves to inside a radio group, wrapping at both ends; Home and End jump
 * to the first and last. Undefined for any other key, which the group leaves to the browser.
 */
export function radioKeyTarget(key: string, current: number, count: number): number | undefined {
  if (count === 0) return undefined;
  const from = current < 0 ? 0 : current;
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return (from + 1) % count;
    case "ArrowLeft":
    case "ArrowUp":
      return (from - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return undefined;
  }
}

/** The option that takes the group's one tab stop: the chosen one, or the first when none is. */
export function tabStopOf<T>(options: readonly T[], chosen: unknown): T | undefined {
  return options.find((option) => option === chosen) ?? options[0];
}
