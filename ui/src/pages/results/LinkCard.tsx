import { useTranslation } from "react-i18next";
import type { LinkSide, LoadDirection, TestResult } from "../../bridge/records";
import LinkKindIcon from "../../components/LinkKindIcon";
import { ceiling_share_pct, has_link_data, known } from "../../diagnose/link_figures";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";
import DirectionTable from "./DirectionTable";
import { kindOf, limitSentence, sideName, sideText } from "./linkText";
import "./LinkCard.css";

const DIRECTION_LABEL: Record<LoadDirection, string> = { upload: "results.upload", download: "results.download" };

function PathEnd({ result, side }: { result: TestResult; side: LinkSide }) {
  const { t } = useTranslation();
  return (
    <li className={`link-end link-end-${side}`} data-kind={kindOf(result, side)}>
      <LinkKindIcon kind={kindOf(result, side)} />
      <span className="link-end-text">
        <span className="link-end-name">{sideName(result, side, t)}</span>
        <span className="visually-hidden">: </span> <span className="link-end-detail">{sideText(result, side, t)}</span>
      </span>
    </li>
  );
}

function DirectionRow({ result, direction }: { result: TestResult; direction: LoadDirection }) {
  const { t } = useTranslation();
  const share = ceiling_share_pct(result, direction);
  const retrans = result[`${direction}_retrans_pct`];
  return (
    <tr data-direction={direction}>
      <th scope="row" className="link-row-name">
        {t(DIRECTION_LABEL[direction])}
      </th>
      <td className="link-row-share mono">
        {share === undefined ? (
          NOT_MEASURED
        ) : (
          <span className="link-share">
            {/* The bar repeats the figure beside it for the eye; the figure is what is read out. */}
            <span className="link-share-bar" aria-hidden="true">
              <span className={`link-share-fill link-share-${direction}`} style={{ width: `${Math.min(share, 100)}%` }} />
            </span>
            <span className="link-share-value">{formatFixed(share, 0)} %</span>
          </span>
        )}
      </td>
      <td className="link-row-retrans mono">{known(retrans) ? `${formatFixed(retrans, 2)} %` : NOT_MEASURED}</td>
    </tr>
  );
}

/**
 * The path of the test from this computer to the peer, what the slower link can carry, how much
 * of it each direction reached with how many retransmissions, and what held the test back. A run
 * measured before any of this was recorded shows no card at all.
 */
export default function LinkCard({ result }: { result: TestResult }) {
  const { t } = useTranslation();
  if (!has_link_data(result)) return null;
  const ceiling = result.link_ceiling_mbps;
  return (
    <section className="card link-card" data-testid="link-card" aria-labelledby="link-card-heading">
      <h2 className="link-heading" id="link-card-heading">
        {t("link.title")}
      </h2>
      <ol className="link-path" aria-label={t("link.path_label")}>
        <PathEnd result={result} side="local" />
        <li className="link-between">
          <span className="link-between-mark" aria-hidden="true">
            …
          </span>
          <span className="visually-hidden">{t("link.between")}</span>
        </li>
        <PathEnd result={result} side="peer" />
      </ol>
      <div className="link-ceiling">
        <span className="link-ceiling-key">{t("link.ceiling")}</span>
        <span className="link-ceiling-value mono">{known(ceiling) ? `${formatFixed(ceiling, 1)} Mbps` : NOT_MEASURED}</span>
      </div>
      <DirectionTable
        className="link-table"
        columns={[t("link.col_share"), t("link.col_retrans")]}
        row={(direction) => <DirectionRow result={result} direction={direction} />}
      />
      <p className="link-limit">{limitSentence(result, t)}</p>
    </section>
  );
}
