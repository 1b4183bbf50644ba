import { CartesianGrid, Legend, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import { formatFixed } from "../format/formatFixed";
import { AXIS_LINE, AXIS_TITLE, COLOURS, GRID, TICK, TOOLTIP_BOX } from "./chartLook";
import type { CompareChartPoint, CompareSeriesKey } from "./compareChartPoints";
import "./SpeedChart.css";

export interface CompareChartTexts {
  /** Series names, e.g. "A ↑ Upload". */
  names: Record<CompareSeriesKey, string>;
}

const SERIES: { key: CompareSeriesKey; colour: string; dashed: boolean }[] = [
  { key: "a_upload", colour: COLOURS.upload, dashed: true },
  { key: "a_download", colour: COLOURS.download, dashed: true },
  { key: "b_upload", colour: COLOURS.upload, dashed: false },
  { key: "b_download", colour: COLOURS.download, dashed: false },
];

function tooltipValue(value: unknown, name: unknown): [string, string] {
  return [`${formatFixed(Number(value), 1)} Mbps`, String(name)];
}

/** Both runs' throughput on one time axis: the older run dashed, the newer one solid. */
export default function CompareChart({ points, texts }: { points: readonly CompareChartPoint[]; texts: CompareChartTexts }) {
  return (
    <LineChart
      responsive
      style={{ width: "100%", height: 260 }}
      data={points as CompareChartPoint[]}
      accessibilityLayer={false}
      margin={{ top: 4, right: 20, left: 0, bottom: 22 }}
    >
      <CartesianGrid stroke={GRID} strokeDasharray="3 3" />
      <XAxis
        dataKey="time"
        type="number"
        domain={[0, "dataMax"]}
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
        contentStyle={TOOLTIP_BOX}
        labelStyle={{ color: "#888" }}
        itemStyle={{ color: "#ccc" }}
        labelFormatter={(time) => `${time}s`}
        formatter={tooltipValue}
      />
      <Legend
        verticalAlign="bottom"
        wrapperStyle={{ paddingTop: 24, fontSize: 12 }}
        formatter={(name) => <span style={{ color: "#888" }}>{name}</span>}
      />
      {SERIES.map((series) => (
        <Line
          key={series.key}
          type="monotone"
          dataKey={series.key}
          name={texts.names[series.key]}
          stroke={series.colour}
          strokeWidth={2}
          strokeDasharray={series.dashed ? "6 4" : undefined}
          dot={false}
          activeDot={false}
          connectNulls
          isAnimationActive={false}
        />
      ))}
    </LineChart>
  );
}
