import { useEffect, useRef } from "react";
import { listen } from "../bridge";

/**
 * Subscribes to a backend event while the component is mounted. Registering is asynchronous, so a
 * subscription that completes after the component has gone is removed at once.
 */
export function useBackendEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    listen<T>(event, (payload) => {
      if (active) latest.current(payload);
    }).then(
      (stop) => {
        if (active) unlisten = stop;
        else stop();
      },
      (err) => console.error(`Could not listen to ${event}:`, err),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [event]);
}
