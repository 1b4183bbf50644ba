export const TOKEN_STORAGE_KEY = "tavrolin-token";

/** Reads `token=...` from a location hash such as "#token=abc" (other hash parameters are ignored). */
export function tokenFromHash(hash: string): string | null {
  const token = new URLSearchParams(hash.replace(/^#/, "")).get("token");
  return token ? token : null;
}

function storedToken(win: Window): string | null {
  try {
    return win.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The token of this tab: from the address if it still carries one, else from session storage. */
export function readToken(win: Window): string | null {
  return tokenFromHash(win.location.hash) ?? storedToken(win);
}

/**
 * Moves the access token from the address into session storage before the router sees the URL,
 * so a reload keeps working while the token stays out of the visible address and the back stack.
 */
export function captureToken(win: Window): void {
  const fromHash = tokenFromHash(win.location.hash);
  if (!fromHash) return;
  try {
    win.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromHash);
  } catch {
    return; // Without session storage the address has to keep the token.
  }
  const { pathname, search } = win.location;
  win.history.replaceState(win.history.state, "", pathname + search);
}
