import { useId } from "react";
import { useTranslation } from "react-i18next";
import type { Peer } from "../../bridge/records";
import { addressLine } from "./peerList";

export default function PeerCard({ peer, onStart }: { peer: Peer; onStart: (peer: Peer) => void }) {
  const { t } = useTranslation();
  const nameId = useId();
  return (
    <div className="card peer-card" data-testid="peer-card">
      <div className="peer-icon" aria-hidden="true">
        🖥
      </div>
      <div className="peer-info">
        <div className="peer-name" id={nameId}>
          {peer.name}
        </div>
        <div className="peer-address">{addressLine(peer)}</div>
      </div>
      {/* Every card has the same button: the peer's name tells them apart. */}
      <button type="button" className="btn btn-primary" aria-describedby={nameId} onClick={() => onStart(peer)}>
        {t("peers.start_test")}
      </button>
    </div>
  );
}
