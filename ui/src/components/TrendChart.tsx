import type { KeyboardEvent, ReactNode } from "react";
import {
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  ReferenceArea,
  Tooltip,
  XAxis,
  YAxis,
  type DotItemDotProps,
  type TooltipContentProps,
} from "recharts";
import { formatFixed } from "../format/formatFixed";
import { GRADE_BANDS, trendRows, type TrendMetric, type TrendPoint, type TrendRow } from "../pages/history/trend";
import { AXIS_LINE, AXIS_TITLE, COLOURS, GRID, TICK, TOOLTIP_BOX } from "./chartLook";
import "./grade.css";
import "./TrendChart.css";

export interface TrendChartTexts {
  download: string;
  upload: string;
  idle: string;
  loaded: string;
  mos: string;
  throughputTitle: string;
  latencyTitle: string;
  mosTitle: string;
  /** "Calls: good · Games: fair" for a run with the real-time probe. */
  verdicts: (point: TrendPoint) => string;
  /** The accessible name of a run's point, which opens the run. */
  openRun: (point: TrendPoint) => string;
  /** The date and time of a run as the table shows it. */
  time: (point: TrendPoint) => string;
  marked: string;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;

/** The shown span, with a margin so that the first and last points sit clear of the axes. */
export function timeDomain(times: readonly number[]): [number, number] {
  const [first, last] = [Math.min(...times), Math.max(...times)];
  // A lone run (or runs at one moment) gets an hour on each side.
  if (last === first) return [first - HOUR_MS, last + HOUR_MS];
  const pad = Math.max((last - first) * 0.06, 1000);
  return [first - pad, last + pad];
}

/** Ticks as precise as the span needs: seconds within an hour, times within two days, else dates. */
function timeTick(span: number) {
  return (time: number) => {
    const date = new Date(time);
    if (span < HOUR_MS) return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
    if (span < 2 * DAY_MS) return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
    return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  };
}

interface DotOptions {
  metric: TrendMetric;
  marked: boolean;
  colour: string;
  /** Only one series' points take the keyboard focus: one stop per run. */
  focusable: boolean;
  onOpen: (id: string) => void;
  texts: TrendChartTexts;
}

/** A run's point: clicking it (or Enter on the focused one) opens the run. */
function trendDot({ metric, marked, colour, focusable, onOpen, texts }: DotOptions) {
  return function TrendDot(props: DotItemDotProps): ReactNode {
    const { cx, cy, index } = props;
    const row = props.payload as TrendRow | undefined;
    const key = `${metric}-${marked ? "m" : "r"}-${index}`;
    if (!row || typeof cx !== "number" || typeof cy !== "number" || props.value === undefined || props.value === null) {
      return <g key={key} />;
    }
    const open = () => onOpen(row.id);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        open();
      }
    };
    const graded = metric === "loaded" && row.point.grade !== null;
    const common = {
      className: "trend-dot",
      "data-series": metric,
      "data-marked": marked ? "true" : "false",
      "data-run": row.id,
      "data-grade": graded ? row.point.grade! : undefined,
      onClick: open,
      ...(focusable ? { tabIndex: 0, role: "link", "aria-label": texts.openRun(row.point), onKeyDown } : {}),
    };
    const fill = graded ? "currentColor" : colour;
    // Another setup: a hollow diamond that the line does not join.
    if (marked) {
      const r = 6;
      return (
        <polygon
          key={key}
          {...common}
          points={`${cx},${cy - r} ${cx + r},${cy} ${cx},${cy + r} ${cx - r},${cy}`}
          fill="#111"
          stroke={graded ? "currentColor" : colour}
          strokeWidth={2}
        />
      );
    }
    return <circle key={key} {...common} cx={cx} cy={cy} r={4.5} fill={fill} stroke="#111" strokeWidth={1} />;
  };
}

function RunTooltip(props: { active?: boolean; payload?: readonly { payload?: unknown }[]; texts: TrendChartTexts }) {
  const row = props.payload?.[0]?.payload as TrendRow | undefined;
  if (!props.active || !row) return null;
  const { point } = row;
  const ms = (value: number | null) => (value === null ? "—" : `${formatFixed(value, 2)} ms`);
  return (
    <div className="trend-tooltip" style={TOOLTIP_BOX}>
      <div className="trend-tooltip-time">{props.texts.time(point)}</div>
      <div style={{ color: COLOURS.download }}>
        {props.texts.download}: {formatFixed(point.download, 1)} Mbps
      </div>
      <div style={{ color: COLOURS.upload }}>
        {props.texts.upload}: {formatFixed(point.upload, 1)} Mbps
      </div>
      <div style={{ color: COLOURS.idle }}>
        {props.texts.idle}: {ms(point.idle)}
      </div>
      <div style={{ color: COLOURS.loaded }}>
        {props.texts.loaded}: {ms(point.loaded)}
        {point.grade && ` (${point.grade})`}
      </div>
      {point.mos !== null && (
        <div style={{ color: COLOURS.mos }}>
          {props.texts.mos}: {formatFixed(point.mos, 2)} · {props.texts.verdicts(point)}
        </div>
      )}
      <div className="trend-tooltip-setup">
        {point.setup.streams}× · {point.setup.duration}s{point.marked && ` · ${props.texts.marked}`}
      </div>
    </div>
  );
}

/** A grade's band behind the latency, tinted like the grade's text, its name at the right. */
function GradeBand(props: { x?: number; y?: number; width?: number; height?: number; grade: string }) {
  const { x = 0, y = 0, width = 0, height = 0, grade } = props;
  if (!(width > 0 && height > 0)) return <g />;
  return (
    <g className="trend-band" data-grade={grade}>
      <rect x={x} y={y} width={width} height={height} fill="currentColor" fillOpacity={0.08} />
      {height >= 14 && (
        <text x={x + width - 6} y={y + 12} textAnchor="end" fontSize={10} fill="currentColor" fillOpacity={0.8}>
          {grade}
        </text>
      )}
    </g>
  );
}

function series(
  metric: TrendMetric,
  name: string,
  colour: string,
  yAxisId: string,
  onOpen: (id: string) => void,
  texts: TrendChartTexts,
) {
  const focusable = metric === "download";
  return [
    <Line
      key={metric}
      yAxisId={yAxisId}
      type="linear"
      dataKey={metric}
      name={name}
      stroke={colour}
      strokeWidth={2}
      connectNulls
      dot={trendDot({ metric, marked: false, colour, focusable, onOpen, texts })}
      activeDot={false}
      isAnimationActive={false}
    />,
    <Line
      key={`${metric}_marked`}
      yAxisId={yAxisId}
      type="linear"
      dataKey={`${metric}_marked`}
      name={`${name} (${texts.marked})`}
      stroke="none"
      legendType="none"
      dot={trendDot({ metric, marked: true, colour, focusable, onOpen, texts })}
      activeDot={false}
      isAnimationActive={false}
    />,
  ];
}

/**
 * One peer's runs over time: throughput above, latency below with the grade bands behind it.
 * Runs of another setup are hollow diamonds beside the lines, not joined to them.
 */
export default function TrendChart(props: {
  points: readonly TrendPoint[];
  onOpen: (id: string) => void;
  texts: TrendChartTexts;
}) {
  const { texts, onOpen } = props;
  const rows = trendRows(props.points);
  if (rows.length === 0) return null;
  const domain = timeDomain(rows.map((row) => row.time));
  const tick = timeTick(domain[1] - domain[0]);
  const xAxis = (
    <XAxis
      dataKey="time"
      type="number"
      scale="time"
      domain={domain}
      tickFormatter={tick}
      tickCount={6}
      stroke={AXIS_LINE}
      tick={TICK}
    />
  );
  const tooltip = (
    <Tooltip
      cursor={{ stroke: "#444" }}
      content={(content: TooltipContentProps) => (
        <RunTooltip active={content.active} payload={content.payload} texts={texts} />
      )}
    />
  );
  const legend = (
    <Legend
      verticalAlign="bottom"
      wrapperStyle={{ paddingTop: 8, fontSize: 12 }}
      formatter={(name) => <span style={{ color: "#888" }}>{name}</span>}
    />
  );
  return (
    <div className="trend-charts">
      <h3 className="trend-chart-title">{texts.throughputTitle}</h3>
      <LineChart
        responsive
        style={{ width: "100%", height: 200 }}
        data={rows}
        margin={{ top: 4, right: 20, left: 0, bottom: 0 }}
      >
        <CartesianGrid stroke={GRID} strokeDasharray="3 3" />
        {xAxis}
        <YAxis
          yAxisId="mbps"
          domain={[0, "auto"]}
          width={58}
          stroke={AXIS_LINE}
          tick={TICK}
          label={{ value: "Mbps", angle: -90, position: "insideLeft", offset: 12, ...AXIS_TITLE }}
        />
        {tooltip}
        {legend}
        {series("download", texts.download, COLOURS.download, "mbps", onOpen, texts)}
        {series("upload", texts.upload, COLOURS.upload, "mbps", onOpen, texts)}
      </LineChart>
      <h3 className="trend-chart-title">{texts.latencyTitle}</h3>
      <LineChart
        responsive
        style={{ width: "100%", height: 200 }}
        data={rows}
        margin={{ top: 4, right: 20, left: 0, bottom: 0 }}
      >
        {GRADE_BANDS.map((band) => (
          <ReferenceArea
            key={band.grade}
            yAxisId="ms"
            y1={band.from}
            y2={Number.isFinite(band.to) ? band.to : 1e9}
            ifOverflow="hidden"
            shape={(shape: { x?: number; y?: number; width?: number; height?: number }) => (
              <GradeBand {...shape} grade={band.grade} />
            )}
          />
        ))}
        <CartesianGrid stroke={GRID} strokeDasharray="3 3" />
        {xAxis}
        <YAxis
          yAxisId="ms"
          domain={[0, "auto"]}
          width={58}
          stroke={AXIS_LINE}
          tick={TICK}
          label={{ value: "ms", angle: -90, position: "insideLeft", offset: 12, ...AXIS_TITLE }}
        />
        {tooltip}
        {legend}
        {series("idle", texts.idle, COLOURS.idle, "ms", onOpen, texts)}
        {series("loaded", texts.loaded, COLOURS.loaded, "ms", onOpen, texts)}
      </LineChart>
      {props.points.some((point) => point.mos !== null) && (
        <>
          <h3 className="trend-chart-title">{texts.mosTitle}</h3>
          <LineChart
            responsive
            style={{ width: "100%", height: 160 }}
            data={rows}
            margin={{ top: 4, right: 20, left: 0, bottom: 0 }}
          >
            <CartesianGrid stroke={GRID} strokeDasharray="3 3" />
            {xAxis}
            <YAxis
              yAxisId="mos"
              domain={[1, 4.5]}
              ticks={[1, 2, 3, 4, 4.5]}
              width={58}
              stroke={AXIS_LINE}
              tick={TICK}
              label={{ value: "MOS", angle: -90, position: "insideLeft", offset: 12, ...AXIS_TITLE }}
            />
            {tooltip}
            {legend}
            {series("mos", texts.mos, COLOURS.mos, "mos", onOpen, texts)}
          </LineChart>
        </>
      )}
    </div>
  );
}
