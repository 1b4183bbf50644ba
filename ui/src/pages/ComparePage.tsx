import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useParams } from "react-router";
import { getRun } from "../bridge/commands";
import { errorText } from "../bridge/errors";
import type { StoredRun, TestResult } from "../bridge/records";
import { LazyCompareChart } from "../components/LazyCharts";
import { COMPARED, compareChartPoints, type Compared, type CompareSeriesKey } from "../components/compareChartPoints";
import { storedChartPoints, summariseSeries } from "../components/SpeedChartPoints";
import { formatFixed } from "../format/formatFixed";
import { gradeText, NOT_MEASURED } from "../format/notMeasured";
import { scrollPageToTop } from "../shell/scrolling";
import { compareRows, signed, signedPercent, type CompareRow } from "./compare/difference";
import { sameSetup, setupOf, type RunSetup } from "./history/trend";
import { has_link_data } from "../diagnose/link_figures";
import { limitSentence, sideName, sideText } from "./results/linkText";
import { localDateTime } from "./results/localDateTime";
import BackButton from "./results/BackButton";
import RunMissing from "./results/RunMissing";
import { runPath, type RunNavigationState } from "./results/runNavigation";
import "../components/grade.css";
import "./results/ResultsPage.css";
import "./compare/ComparePage.css";

type Loaded = { key: string; runs: [StoredRun, StoredRun] } | { key: string; failure: string };

function olderFirst(runs: [StoredRun, StoredRun]): [StoredRun, StoredRun] {
  const [x, y] = runs;
  return Date.parse(y.result.timestamp) < Date.parse(x.result.timestamp) ? [y, x] : [x, y];
}

function setupText(setup: RunSetup): string {
  return `${setup.streams}× · ${setup.duration}s`;
}

function RunColumn({ run, which }: { run: TestResult; which: Compared }) {
  const { t } = useTranslation();
  const grade = gradeText(run.load_grade);
  const state: RunNavigationState = { from: "compare" };
  return (
    <section className={`card compare-run compare-run-${which}`} aria-labelledby={`compare-run-${which}`}>
      <h2 className="compare-run-heading" id={`compare-run-${which}`}>
        <span className="compare-run-letter">{which.toUpperCase()}</span> {t(`compare.run_${which}`)}
      </h2>
      <div className="compare-run-when">{localDateTime(run.timestamp)}</div>
      <div className="compare-run-peer">
        {run.remote_name} <span className="mono">{run.remote_ip}</span>
      </div>
      <dl className="compare-run-figures">
        <div className="compare-figure figure-upload">
          <dt>{t("results.upload")}</dt>
          <dd>
            <b>{formatFixed(run.upload_mbps, 1)}</b> Mbps
          </dd>
        </div>
        <div className="compare-figure figure-download">
          <dt>{t("results.download")}</dt>
          <dd>
            <b>{formatFixed(run.download_mbps, 1)}</b> Mbps
          </dd>
        </div>
        <div className="compare-figure figure-latency">
          <dt>{t("results.latency_avg")}</dt>
          <dd>
            <b>{formatFixed(run.latency_avg_ms, 2)}</b> ms
          </dd>
        </div>
        <div className="compare-figure">
          <dt>{t("results.responsiveness")}</dt>
          <dd>
            <b data-grade={grade}>{grade}</b>
          </dd>
        </div>
      </dl>
      {has_link_data(run) && (
        <div className="compare-run-link">
          <span className="compare-run-link-key">{t("link.title")}: </span>
          {(["local", "peer"] as const).map((side) => `${sideName(run, side, t)}: ${sideText(run, side, t)}`).join(" · ")}
          <div className="compare-run-limit">{limitSentence(run, t)}</div>
        </div>
      )}
      <div className="compare-run-setup">
        {t("results.parallel_streams")} · {t("results.duration")}: <span className="mono">{setupText(setupOf(run))}</span>
      </div>
      <Link className="compare-run-open" to={runPath(run.id)} state={state}>
        {t("compare.open_run", { which: which.toUpperCase() })}
      </Link>
    </section>
  );
}

function DifferenceRow({ row }: { row: CompareRow }) {
  const { t } = useTranslation();
  const { figure, difference } = row;
  const value = (v: number | undefined) => (v === undefined ? NOT_MEASURED : `${formatFixed(v, figure.decimals)} ${figure.unit}`);
  return (
    // Each cell carries its column's name, which a narrow window shows beside the value.
    <tr data-verdict={difference?.verdict ?? "none"}>
      <th scope="row">{t(figure.label)}</th>
      <td className="mono" data-label="A">
        {value(row.a)}
      </td>
      <td className="mono" data-label="B">
        {value(row.b)}
      </td>
      <td className="mono compare-delta" data-label={t("compare.absolute")}>
        {difference ? `${signed(difference.absolute, figure.decimals)} ${figure.unit}` : NOT_MEASURED}
        {difference && difference.verdict !== "same" && (
          <span className="compare-verdict-text"> ({t(`compare.${difference.verdict}`)})</span>
        )}
      </td>
      <td className="mono compare-delta" data-label={t("compare.relative")}>
        {difference ? signedPercent(difference.relative) : NOT_MEASURED}
      </td>
    </tr>
  );
}

/** Two stored runs side by side, the differences of their figures, and their charts on one axis. */
export default function ComparePage() {
  const { t } = useTranslation();
  const { a = "", b = "" } = useParams();
  const key = `${a}\u0000${b}`;
  const [loaded, setLoaded] = useState<Loaded>();

  useEffect(() => {
    let current = true;
    scrollPageToTop();
    Promise.all([getRun(a), getRun(b)]).then(
      (runs) => current && setLoaded({ key, runs: olderFirst(runs) }),
      (reason) => current && setLoaded({ key, failure: errorText(reason) }),
    );
    return () => {
      current = false;
    };
  }, [a, b, key]);

  const backButton = (
    <div className="button-row compare-actions">
      <BackButton />
    </div>
  );

  if (loaded?.key !== key) return <div className="page page-compare" aria-busy="true" />;
  if ("failure" in loaded)
    return <RunMissing pageClass="page-compare" title={t("compare.title")} failure={loaded.failure} back={backButton} />;

  const [older, newer] = loaded.runs;
  const setups = [setupOf(older.result), setupOf(newer.result)];
  const points = compareChartPoints(older.samples, newer.samples);
  const withoutSamples = [older, newer].filter((run) => run.samples === null).length;
  const names = Object.fromEntries(
    COMPARED.flatMap((which) =>
      (["upload", "download"] as const).map((phase) => [
        `${which}_${phase}`,
        `${which.toUpperCase()} ${t(`results.${phase}`)}`,
      ]),
    ),
  ) as Record<CompareSeriesKey, string>;

  return (
    <div className="page page-compare">
      <h1 className="results-title">{t("compare.title")}</h1>
      {!sameSetup(setups[0], setups[1]) && (
        <p className="compare-warning" role="note" data-testid="compare-setup-differs">
          {t("compare.setup_differs", { a: setupText(setups[0]), b: setupText(setups[1]) })}
        </p>
      )}
      <div className="compare-columns">
        <RunColumn run={older.result} which="a" />
        <RunColumn run={newer.result} which="b" />
      </div>
      <div className="card compare-table-box">
        <table className="compare-table" data-testid="compare-table">
          <caption>{t("compare.differences")}</caption>
          <thead>
            <tr>
              <th scope="col" />
              <th scope="col">A</th>
              <th scope="col">B</th>
              <th scope="col">{t("compare.absolute")}</th>
              <th scope="col">{t("compare.relative")}</th>
            </tr>
          </thead>
          <tbody>
            {compareRows(older.result, newer.result).map((row) => (
              <DifferenceRow key={row.figure.label} row={row} />
            ))}
          </tbody>
        </table>
      </div>
      {points.length > 0 && (
        <div className="card chart-box compare-chart" data-testid="compare-chart">
          <h2 className="compare-chart-title">{t("compare.chart_title")}</h2>
          {/* The drawing is hidden from screen readers, which read each run's samples in words. */}
          <div aria-hidden="true">
            <LazyCompareChart points={points} texts={{ names }} />
          </div>
          <p className="visually-hidden" data-testid="compare-chart-summary">
            {[older, newer]
              .map((run, at) => {
                const series = summariseSeries(storedChartPoints(run.samples) ?? []);
                const told = series.map((s) =>
                  t("chart.summary_series", {
                    series: t(`chart.${s.series}`),
                    count: s.count,
                    average: formatFixed(s.average, 1),
                    peak: formatFixed(s.peak, 1),
                  }),
                );
                return `${COMPARED[at].toUpperCase()}: ${told.length > 0 ? told.join(" ") : t("results.no_chart")}`;
              })
              .join(" ")}
          </p>
        </div>
      )}
      {withoutSamples > 0 && (
        <p className="card results-no-chart" data-testid="compare-no-chart">
          {t("results.no_chart")}
        </p>
      )}
      {backButton}
    </div>
  );
}
