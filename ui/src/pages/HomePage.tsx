import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { invoke } from "../bridge";
import { RadioGroup, RadioOption } from "../components/RadioGroup";
import { tabStopOf } from "../components/radioKeys";
import type { Peer, PeerCaps, PeerKind, TestNavigationState } from "../bridge/records";
import { PRODUCT_URL } from "../i18n/productUrl";
import {
  DEFAULT_DURATION,
  DEFAULT_STREAMS,
  PREF_DURATION,
  PREF_BOTH,
  PREF_REALTIME,
  PREF_STREAMS,
  readIntPreference,
  readPreference,
  writePreference,
} from "../shell/preferences";
import { useBackendEvent } from "../shell/useBackendEvent";
import { useBrowserTest } from "../shell/useBrowserTest";
import BrowserTestCard from "./home/BrowserTestCard";
import DirectConnect from "./home/DirectConnect";
import PeerList from "./home/PeerList";
import { useDiscoveryProblem } from "./home/useDiscoveryProblem";
import { manualPeer, parseDirectTarget } from "./home/directConnect";
import { withDiscovered, withoutPeer } from "./home/peerList";
import "./home/home.css";

const DURATIONS = [10, 15, 30, 60];
/** The arrow keeps turning this long after the answer, so a quick refresh is still seen. */
const REFRESH_HOLD_MS = 800;

function usePageAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

export default function HomePage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const alive = usePageAlive();
  const [peers, setPeers] = useState<Peer[]>([]);
  const [duration, setDuration] = useState(() => readIntPreference(PREF_DURATION, DEFAULT_DURATION));
  const [streams] = useState(() => readIntPreference(PREF_STREAMS, DEFAULT_STREAMS));
  const [refreshing, setRefreshing] = useState(false);
  const connecting = useRef(false);
  const durationLabel = useId();
  const discoveryProblem = useDiscoveryProblem();
  const browserTest = useBrowserTest();

  const loadPeers = useCallback(
    () =>
      invoke<Peer[]>("get_peers").then(
        (list) => {
          if (alive.current && Array.isArray(list)) setPeers(list);
        },
        (err) => console.error("get_peers failed:", err),
      ),
    [alive],
  );

  useEffect(() => {
    void loadPeers();
  }, [loadPeers]);

  useBackendEvent<Peer>("peer-discovered", (peer) => setPeers((list) => withDiscovered(list, peer)));
  useBackendEvent<string>("peer-removed", (id) => setPeers((list) => withoutPeer(list, id)));

  const refresh = () => {
    if (refreshing) return;
    setRefreshing(true);
    void loadPeers().finally(() => {
      setTimeout(() => {
        if (alive.current) setRefreshing(false);
      }, REFRESH_HOLD_MS);
    });
  };

  const pickDuration = (seconds: number) => {
    setDuration(seconds);
    writePreference(PREF_DURATION, String(seconds));
  };

  const startTest = (peer: Peer, peerKind?: PeerKind) => {
    const state: TestNavigationState = {
      peer,
      duration,
      streams,
      both: readPreference(PREF_BOTH) === "1",
      realtime: readPreference(PREF_REALTIME) === "game" ? "game" : "call",
    };
    if (peerKind === "iperf3") state.peerKind = peerKind;
    navigate("/test", { state });
  };

  const connectDirect = async (addressText: string, portText: string) => {
    const { address, port, kind } = parseDirectTarget(addressText, portText);
    if (!address || connecting.current) return;
    // An iperf3 server answers no HELLO: asking would only start and abandon a test on it.
    if (kind === "iperf3") {
      startTest(manualPeer(address, port, null), kind);
      return;
    }
    connecting.current = true;
    // A silent or refusing peer is no reason to stop: the test reports its own failure.
    const caps = await invoke<PeerCaps | null>("probe_peer", { ip: address, port }).catch(() => null);
    connecting.current = false;
    if (!alive.current) return;
    startTest(manualPeer(address, port, caps && typeof caps.proto === "number" ? caps : null));
  };

  return (
    <div className="page home-page">
      <div className="page-header">
        <h1 className="page-title">{t("home.title")}</h1>
        <button type="button" className="btn btn-secondary" disabled={refreshing} onClick={refresh}>
          <span className={`refresh-arrow${refreshing ? " spinning" : ""}`} aria-hidden="true">
            ↻
          </span>
          {refreshing ? t("home.refreshing") : t("home.refresh")}
        </button>
      </div>

      <div className="update-notice">
        <span aria-hidden="true">✨</span> {t("home.update_notice")}
      </div>

      <h2 className="section-label" id={durationLabel}>
        {t("home.duration_label")}
      </h2>
      <RadioGroup labelledBy={durationLabel} className="choice-row">
        {DURATIONS.map((seconds) => (
          <RadioOption
            key={seconds}
            checked={duration === seconds}
            tabStop={tabStopOf(DURATIONS, duration) === seconds}
            onChoose={() => pickDuration(seconds)}
            className="choice"
          >
            {seconds}s
          </RadioOption>
        ))}
      </RadioGroup>

      <h2 className="section-label">{t("home.peers_label")}</h2>
      <PeerList peers={peers} onStart={startTest} discoveryProblem={discoveryProblem} />

      <h2 className="section-label">{t("home.direct_label")}</h2>
      <DirectConnect onConnect={connectDirect} />

      <BrowserTestCard status={browserTest.status} />

      <div className="other-platforms">
        <span aria-hidden="true">🌐</span> {t("home.other_platforms")}:{" "}
        <a href={PRODUCT_URL} target="_blank" rel="noreferrer noopener">
          {t("home.other_platforms_link")}
        </a>
      </div>
    </div>
  );
}
