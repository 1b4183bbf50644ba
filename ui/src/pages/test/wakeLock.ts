interface WakeLockSentinelLike {
  release(): Promise<void>;
}
interface WakeLockLike {
  request(type: "screen"): Promise<WakeLockSentinelLike>;
}

/**
 * Keeps the display on where the platform offers a wake lock; answers the release. A refusal,
 * a missing facility or a failing release is ignored: the test runs the same without it.
 */
export function holdScreenAwake(wakeLock: WakeLockLike | undefined = navigatorWakeLock()): () => void {
  let released = false;
  let sentinel: WakeLockSentinelLike | undefined;
  const drop = (lock: WakeLockSentinelLike) => lock.release().catch(() => undefined);
  try {
    wakeLock?.request("screen").then(
      (lock) => (released ? void drop(lock) : (sentinel = lock)),
      () => undefined,
    );
  } catch {
    // Some engines throw instead of rejecting when the page is hidden.
  }
  return () => {
    if (released) return;
    released = true;
    if (sentinel) void drop(sentinel);
  };
}

function navigatorWakeLock(): WakeLockLike | undefined {
  return typeof navigator === "undefined" ? undefined : (navigator as { wakeLock?: WakeLockLike }).wakeLock;
}
