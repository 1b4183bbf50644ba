import type { EventHandler, Unlisten } from "./types";

export interface ListenerRegistry {
  add(event: string, handler: EventHandler): Unlisten;
  dispatch(event: string, payload: unknown): void;
}

export function createListenerRegistry(): ListenerRegistry {
  const byEvent = new Map<string, Set<EventHandler>>();
  return {
    add(event, handler) {
      // Wrap so that registering the same function twice gives two independent subscriptions.
      const entry: EventHandler = (payload) => handler(payload);
      let set = byEvent.get(event);
      if (!set) byEvent.set(event, (set = new Set()));
      set.add(entry);
      return () => {
        byEvent.get(event)?.delete(entry);
      };
    },
    dispatch(event, payload) {
      for (const handler of [...(byEvent.get(event) ?? [])]) {
        try {
          handler(payload);
        } catch (err) {
          console.error(`Handler for ${event} failed:`, err);
        }
      }
    },
  };
}
