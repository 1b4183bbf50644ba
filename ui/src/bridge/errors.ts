/** Pages show a failed command's text exactly as the backend wrote it, so rejections carry plain strings. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}

/**
 * Backend texts that the interface says in the user's language instead, each with its message
 * key. Every other text is shown exactly as the backend wrote it.
 */
export const KNOWN_ERROR_KEYS: ReadonlyMap<string, string> = new Map([
  ["Another test is already running", "test.already_running"],
]);

export function knownErrorKey(text: string): string | undefined {
  return KNOWN_ERROR_KEYS.get(text);
}
