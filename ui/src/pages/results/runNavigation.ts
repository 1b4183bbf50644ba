/** The page a stored run's view or a comparison was opened from; its way back returns there. */
export type RunOrigin = "history" | "run" | "compare";

export interface RunNavigationState {
  from?: RunOrigin;
}

const ORIGINS: readonly RunOrigin[] = ["history", "run", "compare"];

export function originOf(state: unknown): RunOrigin | undefined {
  const from = (state as RunNavigationState | null)?.from;
  return ORIGINS.includes(from as RunOrigin) ? from : undefined;
}

export function openedFromHistory(state: unknown): boolean {
  return originOf(state) === "history";
}

/**
 * The way back: one step back to the page it came from (History as it was left, with its sorting,
 * narrowing and scrolling), or to History afresh for a page opened by its address.
 */
export function wayBack(state: unknown): { label: string; step: "back" | "history" } {
  switch (originOf(state)) {
    case "history":
      return { label: "results.back_to_history", step: "back" };
    case "run":
      return { label: "results.back_to_run", step: "back" };
    case "compare":
      return { label: "results.back_to_compare", step: "back" };
    default:
      return { label: "results.back_to_history", step: "history" };
  }
}

export function runPath(id: string): string {
  return `/results/${encodeURIComponent(id)}`;
}

export function comparePath(olderId: string, newerId: string): string {
  return `/compare/${encodeURIComponent(olderId)}/${encodeURIComponent(newerId)}`;
}
