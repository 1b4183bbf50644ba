/** The little of a made QR code that drawing it needs (the kept library's object has these). */
export interface QrModules {
  getModuleCount(): number;
  isDark(row: number, col: number): boolean;
}

/** Modules of quiet zone around the code, as scanners expect. */
export const QR_MARGIN = 4;

/**
 * The dark modules of a QR code as one SVG path on a grid of one unit per module, with the quiet
 * zone included in `size`; drawn by React as an element, never as markup.
 */
export function qrPath(code: QrModules): { size: number; d: string } {
  const count = code.getModuleCount();
  const parts: string[] = [];
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (code.isDark(row, col)) parts.push(`M${col + QR_MARGIN} ${row + QR_MARGIN}h1v1h-1z`);
    }
  }
  return { size: count + 2 * QR_MARGIN, d: parts.join("") };
}
