import type { DiscoveryStatus } from "../../bridge/records";

/** Discovery that cannot run, with the reason; undefined for a working one or an answer of no known form. */
export type DiscoveryProblem = Extract<DiscoveryStatus, { available: false }>;

export function discoveryProblem(status: unknown): DiscoveryProblem | undefined {
  if (typeof status !== "object" || status === null) return undefined;
  const { available, reason, detail } = status as Record<string, unknown>;
  if (available !== false) return undefined;
  return {
    available: false,
    // A reason this interface does not know yet reads as a plain failure with the backend's text.
    reason: reason === "no-responder" ? "no-responder" : "failed",
    detail: typeof detail === "string" ? detail : "",
  };
}

/** The command that starts the mDNS responder on a systemd system; shown as it stands in every language. */
export const START_RESPONDER_COMMAND = "sudo systemctl start avahi-daemon";
