import { useTranslation } from "react-i18next";
import type { Peer } from "../../bridge/records";
import { addressLine } from "./peerList";

export default function PeerCard({ peer, onStart }: { peer: Peer; onStart: (peer: Peer) => void }) {
  const { t } = useTranslation();
  return (
    <div className="card peer-card" data-testid="peer-card">
      <div className="peer-icon" aria-hidden="true">
        🖥
      </div>
      <div className="peer-info">
        <div className="peer-name">{peer.name}</div>
        <div className="peer-address">{addressLine(peer)}</div>
      </div>
      <button type="button" className="btn btn-primary" onClick={() => onStart(peer)}>
        {t("peers.start_test")}
      </button>
    </div>
  );
}
