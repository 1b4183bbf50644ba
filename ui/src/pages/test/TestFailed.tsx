import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { knownErrorKey } from "../../bridge/errors";

/** The end of a failed run: the backend's text as it came (or its known meaning), and the way home. */
export default function TestFailed({ text }: { text: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const known = knownErrorKey(text);
  return (
    <div className="page test-failed" data-testid="test-failed">
      <h1 className="test-failed-title">{t("test.failed_title")}</h1>
      <p className="test-failed-text">{known ? t(known) : text}</p>
      <button type="button" className="btn btn-primary" onClick={() => navigate("/")}>
        {t("test.back_home")}
      </button>
    </div>
  );
}
