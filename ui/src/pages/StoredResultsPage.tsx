import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useParams } from "react-router";
import { getRun } from "../bridge/commands";
import { errorText } from "../bridge/errors";
import type { StoredRun } from "../bridge/records";
import { storedChartPoints } from "../components/SpeedChartPoints";
import { scrollPageToTop } from "../shell/scrolling";
import ResultsView from "./results/ResultsView";
import BackButton from "./results/BackButton";
import RunMissing from "./results/RunMissing";
import "./results/ResultsPage.css";

type Loaded = { id: string; run: StoredRun } | { id: string; failure: string };

/** A stored run's Results view, loaded by its id, so that it survives a reload. */
export default function StoredResultsPage() {
  const { t } = useTranslation();
  const { id = "" } = useParams();
  const [loaded, setLoaded] = useState<Loaded>();

  useEffect(() => {
    let current = true;
    scrollPageToTop();
    getRun(id).then(
      (run) => {
        if (!current) return;
        if (run && typeof run === "object" && run.result) setLoaded({ id, run });
        else setLoaded({ id, failure: `No stored run ${id}` });
      },
      (reason) => current && setLoaded({ id, failure: errorText(reason) }),
    );
    return () => {
      current = false;
    };
  }, [id]);

  if (loaded?.id !== id) return <div className="page page-results" aria-busy="true" />;
  if ("failure" in loaded) {
    const back = (
      <div className="button-row">
        <BackButton />
      </div>
    );
    return <RunMissing pageClass="page-results" title={t("results.title")} failure={loaded.failure} back={back} />;
  }
  const { result, samples } = loaded.run;
  return <ResultsView key={result.id} result={result} chartData={storedChartPoints(samples)} kind="stored" />;
}
