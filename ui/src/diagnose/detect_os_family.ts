export type OsFamily = "windows" | "linux" | "other";

/** Which family's fix texts suit the machine showing the interface. */
export function detect_os_family(user_agent: string = globalThis.navigator?.userAgent ?? ""): OsFamily {
  // Android names Linux in its user agent, but Linux shell advice does not apply there.
  if (user_agent.toLowerCase().includes("android")) return "other";
  if (user_agent.includes("Windows")) return "windows";
  if (user_agent.includes("Linux")) return "linux";
  return "other";
}
