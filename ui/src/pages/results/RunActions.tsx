import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { confirmDialog } from "../../bridge";
import { deleteResult } from "../../bridge/commands";
import { errorText } from "../../bridge/errors";
import type { TestResult } from "../../bridge/records";
import { localDateTime } from "./localDateTime";
import { previousRun } from "./previousRun";
import BackButton from "./BackButton";
import { comparePath, openedFromHistory, type RunNavigationState } from "./runNavigation";
import { useRunHistory } from "./useRunHistory";

/** Asks, then deletes one stored run; true when the run is gone afterwards. */
export async function confirmAndDelete(
  result: TestResult,
  question: string,
  onError: (text: string) => void,
): Promise<boolean> {
  if (!(await confirmDialog(question))) return false;
  try {
    // false: there was none by that id any more, which is gone as well.
    await deleteResult(result.id);
    return true;
  } catch (reason) {
    onError(errorText(reason));
    return false;
  }
}

/**
 * The ways on from a run's view. A live run offers a new test and the history; a stored run the
 * way back to History as it was left. Both compare with the peer's previous run and delete.
 */
export default function RunActions({ result, kind }: { result: TestResult; kind: "live" | "stored" }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const history = useRunHistory();
  const [failure, setFailure] = useState<string>();
  const fromHistory = openedFromHistory(location.state);
  const previous = history && previousRun(result, history);

  const remove = async () => {
    setFailure(undefined);
    const question = t("results.confirm_delete", {
      date: localDateTime(result.timestamp),
      peer: result.remote_name,
    });
    if (!(await confirmAndDelete(result, question, setFailure))) return;
    // To History, where the run is gone: as it was left when the run came from there.
    if (fromHistory) navigate(-1);
    else navigate("/history", { replace: true });
  };

  const compare = () => {
    if (!previous) return;
    const state: RunNavigationState = { from: "run" };
    navigate(comparePath(previous.id, result.id), { state });
  };

  return (
    <>
      <div className="button-row results-actions">
        {kind === "live" ? (
          <>
            <button type="button" className="btn btn-primary" onClick={() => navigate("/")}>
              {t("results.test_again")}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => navigate("/history")}>
              {t("results.view_history")}
            </button>
          </>
        ) : (
          <BackButton />
        )}
        <button
          type="button"
          className="btn btn-secondary"
          disabled={!previous}
          aria-describedby={history && !previous ? "no-previous-run" : undefined}
          onClick={compare}
        >
          {t("results.compare_previous")}
        </button>
        <button type="button" className="btn btn-danger" onClick={remove}>
          {t("results.delete_run")}
        </button>
      </div>
      {history && !previous && (
        <p className="hint" id="no-previous-run">
          {t("results.no_previous")}
        </p>
      )}
      {failure !== undefined && (
        <p className="results-action-error" role="alert">
          {failure}
        </p>
      )}
    </>
  );
}
