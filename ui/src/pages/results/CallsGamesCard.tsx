import { useTranslation } from "react-i18next";
import type { LoadDirection, TestResult, Verdict } from "../../bridge/records";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";
import { VERDICT_KEYS, realtimePeriods, worstLoaded } from "../../realtime/realtime";
import DirectionTable from "./DirectionTable";

type Figure = number | null | undefined;

function known(value: Figure): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function withUnit(value: Figure, digits: number, unit: string): string {
  return known(value) ? `${formatFixed(value, digits)} ${unit}` : NOT_MEASURED;
}

const DIRECTION_LABEL: Record<LoadDirection, string> = { upload: "results.upload", download: "results.download" };


function VerdictLine({ label, verdict, testId }: { label: "calls" | "games"; verdict: Verdict | null | undefined; testId: string }) {
  const { t } = useTranslation();
  const word = verdict ? t(VERDICT_KEYS[verdict]) : NOT_MEASURED;
  return (
    <p className={`realtime-verdict verdict-${verdict ?? "none"}`} data-testid={testId}>
      {label === "calls" ? t("results.calls_verdict", { verdict: word }) : t("results.games_verdict", { verdict: word })}
    </p>
  );
}

/**
 * What the real-time probe says of calls and games: the two verdicts, the call score, and per
 * direction the loss, its longest burst, the jitter and the p95 delay variation idle against under
 * load. Absent when the peer did not run the probe.
 */
export default function CallsGamesCard({ result }: { result: TestResult }) {
  const { t } = useTranslation();
  if (!result.realtime_profile) return null;
  const periods = realtimePeriods(result);
  const columns = [
    t("results.realtime_loss"),
    t("results.realtime_burst"),
    t("results.realtime_jitter"),
    t("results.realtime_pdv_idle"),
    t("results.realtime_pdv_loaded"),
  ];
  return (
    <section className="card calls-games" data-testid="calls-games" aria-labelledby="calls-games-heading">
      <h2 className="calls-games-heading" id="calls-games-heading">
        {t("results.realtime_title")}
      </h2>
      <div className="realtime-verdicts">
        <VerdictLine label="calls" verdict={result.calls_verdict} testId="calls-verdict" />
        <VerdictLine label="games" verdict={result.games_verdict} testId="games-verdict" />
        <p className="realtime-mos" data-testid="call-mos">
          {t("results.call_mos")} <span className="mono">{known(result.call_mos) ? formatFixed(result.call_mos, 2) : NOT_MEASURED}</span>{" "}
          <span className="realtime-mos-periods">
            ({t("results.call_mos_idle")} <span className="mono">{known(result.realtime_idle_call_mos) ? formatFixed(result.realtime_idle_call_mos, 2) : NOT_MEASURED}</span>,{" "}
            {t("results.call_mos_loaded")} <span className="mono">{known(result.realtime_loaded_call_mos) ? formatFixed(result.realtime_loaded_call_mos, 2) : NOT_MEASURED}</span>)
          </span>
        </p>
      </div>
      <p className="realtime-hint">
        {result.realtime_profile === "game" ? t("results.realtime_profile_game") : t("results.realtime_profile_call")}
      </p>
      <DirectionTable
        className="realtime-table"
        columns={columns}
        row={(direction) => (
          <tr data-direction={direction}>
            <th scope="row">{t(DIRECTION_LABEL[direction])}</th>
            <td className="realtime-loss mono">{withUnit(result[`realtime_${direction}_loss_pct`], 2, "%")}</td>
            <td className="realtime-burst mono">{result[`realtime_${direction}_max_burst`] ?? NOT_MEASURED}</td>
            <td className="realtime-jitter mono">{withUnit(result[`realtime_${direction}_jitter_ms`], 2, "ms")}</td>
            <td className="realtime-pdv-idle mono">{withUnit(periods.idle?.[direction].pdv_p95_ms, 2, "ms")}</td>
            <td className="realtime-pdv-loaded mono">{withUnit(worstLoaded(periods, direction, "pdv_p95_ms"), 2, "ms")}</td>
          </tr>
        )}
      />
    </section>
  );
}
