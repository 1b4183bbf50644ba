import { CartesianGrid, Legend, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import { formatFixed } from "../format/formatFixed";
import type { ChartPoint } from "./SpeedChartPoints";
import "./SpeedChart.css";

// The chart keeps English axis texts whatever the language. Its texts and curves take the
// palette's tones from SpeedChart.css, which win over these attributes, so that they stay
// readable on the light card as on the dark one.
const AXIS_LINE = "#555";
const TICK = { fill: "#777", fontSize: 11 };
const AXIS_TITLE = { fill: "#666", fontSize: 11 };

// The series of both directions at once are drawn only for a run that measured them, so a chart of
// the two one-way phases stays as it always was.
const SERIES = [
  { key: "upload", name: "Upload", colour: "#f97316" },
  { key: "download", name: "Download", colour: "#22c55e" },
  { key: "both_upload", name: "Upload (both ways)", colour: "#fb923c", dashed: true },
  { key: "both_download", name: "Download (both ways)", colour: "#4ade80", dashed: true },
] as const;

// Beyond this many points, measuring every tick's label to choose which fit costs more than the
// rest of the chart (a minute per direction is about 1200 points); a fixed step is taken instead.
const MEASURED_TICKS_UP_TO = 200;
const TICKS_ON_A_LONG_RUN = 12;

function tickInterval(pointCount: number): number | "preserveEnd" {
  return pointCount > MEASURED_TICKS_UP_TO ? Math.ceil(pointCount / TICKS_ON_A_LONG_RUN) - 1 : "preserveEnd";
}

function tooltipValue(value: unknown, name: unknown): [string, string] {
  return [`${formatFixed(Number(value), 1)} Mbps`, String(name)];
}

/**
 * Throughput over the test's time axis. Each point takes its own slot, so equal times stay apart,
 * and latency points hold a slot without drawing anything.
 */
export default function SpeedChart({ points }: { points: readonly ChartPoint[] }) {
  const drawn = SERIES.filter(
    (series) => !("dashed" in series) || points.some((point) => typeof point[series.key] === "number"),
  );
  return (
    <LineChart
      responsive
      accessibilityLayer={false}
      style={{ width: "100%", height: 240 }}
      data={points as ChartPoint[]}
      margin={{ top: 4, right: 20, left: 0, bottom: 22 }}
    >
      <CartesianGrid stroke="#2a2a2a" strokeDasharray="3 3" />
      <XAxis
        dataKey="time"
        allowDuplicatedCategory
        interval={tickInterval(points.length)}
        stroke={AXIS_LINE}
        tick={TICK}
        label={{ value: "Time (s)", position: "insideBottom", offset: -14, ...AXIS_TITLE }}
      />
      <YAxis
        domain={[0, "auto"]}
        width={58}
        stroke={AXIS_LINE}
        tick={TICK}
        label={{ value: "Mbps", angle: -90, position: "insideLeft", offset: 12, ...AXIS_TITLE }}
      />
      <Tooltip
        contentStyle={{ background: "#1a1a1a", border: "1px solid #333", borderRadius: 8, fontSize: 12 }}
        labelStyle={{ color: "#888" }}
        itemStyle={{ color: "#ccc" }}
        labelFormatter={(time) => `${time}s`}
        formatter={tooltipValue}
      />
      <Legend
        verticalAlign="bottom"
        itemSorter={null}
        wrapperStyle={{ paddingTop: 24, fontSize: 12 }}
        formatter={(name) => <span className="speed-chart-legend-text">{name}</span>}
      />
      {drawn.map((series) => (
        <Line
          key={series.key}
          className={`speed-chart-${series.key}`}
          type="monotone"
          dataKey={series.key}
          name={series.name}
          stroke={series.colour}
          strokeWidth={2}
          strokeDasharray={"dashed" in series ? "6 3" : undefined}
          dot={false}
          activeDot={false}
          connectNulls={false}
          isAnimationActive={false}
        />
      ))}
    </LineChart>
  );
}
