/** Responsiveness bands of round trips per minute, worst first: below 300, 300–1000, 1000–6000, above 6000. */
export const RPM_BANDS = ["poor", "fair", "good", "excellent"] as const;
export type RpmBand = (typeof RPM_BANDS)[number];

/** The band of a figure, as the backend's text result names it; 6000 itself is still "good". */
export function rpmBand(rpm: number): RpmBand {
  if (rpm < 300) return "poor";
  if (rpm < 1000) return "fair";
  if (rpm <= 6000) return "good";
  return "excellent";
}
