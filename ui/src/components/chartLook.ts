/** The look every chart shares: one dark look, whatever the theme (see SpeedChart). */
export const AXIS_LINE = "#555";
export const TICK = { fill: "#777", fontSize: 11 };
export const AXIS_TITLE = { fill: "#666", fontSize: 11 };
export const GRID = "#2a2a2a";
export const TOOLTIP_BOX = { background: "#1a1a1a", border: "1px solid #333", borderRadius: 8, fontSize: 12 };

export const COLOURS = {
  upload: "#f97316",
  download: "#22c55e",
  idle: "#60a5fa",
  loaded: "#a78bfa",
  mos: "#facc15",
} as const;
