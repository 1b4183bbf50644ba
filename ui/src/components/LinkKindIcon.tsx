import type { ReactElement } from "react";
import type { LinkKind } from "../bridge/records";
import "./LinkKindIcon.css";

/** One small drawing per kind of link, in the text's colour; the words go beside it or in a label. */
const SHAPES: Record<LinkKind, ReactElement> = {
  // An Ethernet plug with its cable.
  wired: (
    <>
      <path d="M4 2.5h8v7l-2 2H6l-2-2z" />
      <path d="M6.5 2.5v3M9.5 2.5v3M8 11.5v3" />
    </>
  ),
  // Radio waves spreading from a point.
  wireless: (
    <>
      <path d="M1.5 6.5a9.5 9.5 0 0 1 13 0M4 9a6 6 0 0 1 8 0M6.5 11.5a2.3 2.3 0 0 1 3 0" />
      <circle cx="8" cy="13.5" r="0.9" fill="currentColor" stroke="none" />
    </>
  ),
  // A box drawn in dashes: an interface with no device behind it.
  virtual: <rect x="2.5" y="2.5" width="11" height="11" rx="1.5" strokeDasharray="2.2 1.8" />,
  // A circle back to where it started.
  loopback: (
    <>
      <path d="M13 8.5A5 5 0 1 1 11.2 4.2" />
      <path d="M11.8 1.8v2.9H8.9" />
    </>
  ),
  unknown: (
    <>
      <path d="M5.8 6a2.3 2.3 0 1 1 3.3 2c-.8.4-1.1.9-1.1 1.8" />
      <circle cx="8" cy="12.6" r="0.9" fill="currentColor" stroke="none" />
    </>
  ),
};

/** The drawing alone, hidden from screen readers: whoever places it names the kind in words. */
export default function LinkKindIcon({ kind }: { kind: LinkKind }) {
  return (
    <svg
      className={`link-kind-icon link-kind-${kind}`}
      viewBox="0 0 16 16"
      width="1em"
      height="1em"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      data-kind={kind}
    >
      {SHAPES[kind]}
    </svg>
  );
}
