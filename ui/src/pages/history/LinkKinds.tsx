import { useTranslation } from "react-i18next";
import type { TestResult } from "../../bridge/records";
import LinkKindIcon from "../../components/LinkKindIcon";
import { LINK_SIDES } from "../../diagnose/link_figures";
import { kindOf } from "../results/linkText";

/**
 * The kinds of link under this computer and under the peer, as two small drawings named in words
 * for screen readers and on hover. A run measured before the kinds were recorded shows nothing.
 */
export default function LinkKinds({ result }: { result: TestResult }) {
  const { t } = useTranslation();
  if (LINK_SIDES.every((side) => result[`${side}_link_kind`] == null)) return null;
  const [local, peer] = LINK_SIDES.map((side) => kindOf(result, side));
  const label = t("history.link_kinds", { local: t(`link.kind_${local}`), peer: t(`link.kind_${peer}`) });
  return (
    <span className="history-link" role="img" aria-label={label} title={label} data-kinds={`${local} ${peer}`}>
      <LinkKindIcon kind={local} />
      <LinkKindIcon kind={peer} />
    </span>
  );
}
