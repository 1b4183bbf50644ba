/**
 * Where a History page was left: how far it was scrolled and which run was opened from it, by
 * the history entry (location key) it belongs to. Coming back to that entry restores both. Kept in
 * the tab's session storage, so a reload of the opened run's page does not lose it.
 */
export interface HistoryPlace {
  scrollTop: number;
  /** The run whose row was opened; its row takes the focus again. */
  openedId?: string;
}

const STORE_KEY = "tavrolin-history-places";
/** Entries kept at most: enough for any way back a person takes. */
const KEPT = 50;

/** Without session storage the places last as long as the page. */
const fallback: [string, HistoryPlace][] = [];

function store(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function readPlaces(): [string, HistoryPlace][] {
  const storage = store();
  if (!storage) return fallback;
  try {
    const parsed = JSON.parse(storage.getItem(STORE_KEY) ?? "[]") as unknown;
    return Array.isArray(parsed) ? (parsed as [string, HistoryPlace][]) : [];
  } catch {
    return [];
  }
}

function writePlaces(places: [string, HistoryPlace][]): void {
  const storage = store();
  if (!storage) {
    fallback.splice(0, fallback.length, ...places);
    return;
  }
  try {
    storage.setItem(STORE_KEY, JSON.stringify(places));
  } catch {
    // A full store forgets places; the page still works.
  }
}

export function rememberPlace(key: string, place: HistoryPlace): void {
  const places = readPlaces().filter(([known]) => known !== key);
  places.push([key, place]);
  writePlaces(places.slice(-KEPT));
}

export function recallPlace(key: string): HistoryPlace | undefined {
  return readPlaces().find(([known]) => known === key)?.[1];
}
