/** The element the pages scroll in: the layout's main area (the window itself does not scroll). */
export function pageScroller(): HTMLElement | null {
  return typeof document === "undefined" ? null : document.querySelector<HTMLElement>("main.content");
}

/** A page opened from further down another one starts at its top. */
export function scrollPageToTop(): void {
  const scroller = pageScroller();
  if (scroller) scroller.scrollTop = 0;
}
