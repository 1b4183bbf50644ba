import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { wayBack } from "./runNavigation";

/** Back to where a run's view or a comparison was opened from, or to History. */
export default function BackButton() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const { label, step } = wayBack(location.state);
  return (
    <button
      type="button"
      className="btn btn-secondary"
      onClick={() => (step === "back" ? navigate(-1) : navigate("/history"))}
    >
      {t(label)}
    </button>
  );
}
