/**
 * A stored timestamp in the system's regional date and time format, which may differ from the
 * interface language. Text that is no date is shown as it stands.
 */
export function localDateTime(timestamp: string, locales?: string | string[]): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? timestamp : date.toLocaleString(locales);
}
