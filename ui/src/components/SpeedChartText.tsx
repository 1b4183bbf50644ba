import { useTranslation } from "react-i18next";
import { formatFixed } from "../format/formatFixed";
import { CHART_SERIES, ONE_WAY_SERIES, summariseSeries, type ChartPoint } from "./SpeedChartPoints";

/**
 * What the chart shows, in words: a summary a screen reader reads in place of the drawing, and
 * every sample in a table behind a disclosure.
 */
export default function SpeedChartText({ points }: { points: readonly ChartPoint[] }) {
  const { t } = useTranslation();
  const summaries = summariseSeries(points);
  const rows = points.filter((point) => CHART_SERIES.some((series) => point[series] !== undefined));
  const columns = CHART_SERIES.filter(
    (series) => ONE_WAY_SERIES.includes(series) || summaries.some((summary) => summary.series === series),
  );
  const summary =
    summaries.length === 0
      ? t("chart.no_samples")
      : summaries
          .map((s) =>
            t("chart.summary_series", {
              series: t(`chart.${s.series}`),
              count: s.count,
              average: formatFixed(s.average, 1),
              peak: formatFixed(s.peak, 1),
            }),
          )
          .join(" ");
  return (
    <div className="chart-text">
      <p className="visually-hidden" data-testid="chart-summary">
        {summary}
      </p>
      {rows.length > 0 && (
        <details className="chart-samples">
          <summary>{t("chart.show_samples")}</summary>
          <table className="chart-samples-table">
            <thead>
              <tr>
                <th scope="col">{t("chart.col_time")}</th>
                {columns.map((series) => (
                  <th key={series} scope="col">
                    {t(`chart.${series}`)} (Mbps)
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((point, index) => (
                <tr key={index}>
                  <td>{point.time}</td>
                  {columns.map((series) => {
                    const value = point[series];
                    return <td key={series}>{value === undefined ? "" : formatFixed(value, 1)}</td>;
                  })}
                </tr>
              ))}
            </tbody>
          </table>
        </details>
      )}
    </div>
  );
}
