import type { ThemeChoice } from "../../shell/theme";

/** A miniature window: side strip and bar in the palette's own colours, half and half for auto. */
export default function ThemePreview({ theme }: { theme: ThemeChoice }) {
  return (
    <span className={`theme-preview theme-preview-${theme}`} aria-hidden="true">
      <span className="theme-preview-strip" />
      <span className="theme-preview-bar" />
    </span>
  );
}
