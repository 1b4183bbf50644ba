import { useTranslation } from "react-i18next";
import type { Peer } from "../../bridge/records";
import DiscoveryUnavailable from "./DiscoveryUnavailable";
import type { DiscoveryProblem } from "./discoveryStatus";
import PeerCard from "./PeerCard";

export default function PeerList({
  peers,
  onStart,
  discoveryProblem,
}: {
  peers: readonly Peer[];
  onStart: (peer: Peer) => void;
  /** Set when discovery cannot run: an empty list then says why instead of "No peers found". */
  discoveryProblem?: DiscoveryProblem;
}) {
  const { t } = useTranslation();
  if (peers.length === 0 && discoveryProblem) return <DiscoveryUnavailable problem={discoveryProblem} />;
  if (peers.length === 0) {
    return (
      <div className="empty-state">
        <p className="empty-title">{t("peers.empty_title")}</p>
        <p>{t("peers.empty_desc")}</p>
      </div>
    );
  }
  return (
    <div className="peer-list">
      {peers.map((peer) => (
        <PeerCard key={peer.id} peer={peer} onStart={onStart} />
      ))}
    </div>
  );
}
