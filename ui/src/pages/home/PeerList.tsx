import { useTranslation } from "react-i18next";
import type { Peer } from "../../bridge/records";
import PeerCard from "./PeerCard";

export default function PeerList({ peers, onStart }: { peers: readonly Peer[]; onStart: (peer: Peer) => void }) {
  const { t } = useTranslation();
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
