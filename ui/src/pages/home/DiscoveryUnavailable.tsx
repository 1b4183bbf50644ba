import { useTranslation } from "react-i18next";
import { START_RESPONDER_COMMAND, type DiscoveryProblem } from "./discoveryStatus";

/** Why no peer can be found, in place of "No peers found": the cause, the remedy and the way that still works. */
export default function DiscoveryUnavailable({ problem }: { problem: DiscoveryProblem }) {
  const { t } = useTranslation();
  return (
    <div className="card discovery-unavailable" role="status" data-testid="discovery-unavailable">
      <p className="discovery-title">{t("home.discovery_unavailable_title")}</p>
      {problem.reason === "no-responder" ? (
        <>
          <p>{t("home.discovery_no_responder")}</p>
          <p>
            {t("home.discovery_start_responder")} <code className="discovery-command">{START_RESPONDER_COMMAND}</code>
          </p>
        </>
      ) : (
        <p>
          {t("home.discovery_failed")}
          {problem.detail && (
            <>
              {" "}
              <code className="discovery-detail">{problem.detail}</code>
            </>
          )}
        </p>
      )}
      <p>{t("home.discovery_direct_still_works")}</p>
    </div>
  );
}
