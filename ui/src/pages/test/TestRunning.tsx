import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { invoke, listen } from "../../bridge";
import type { SpeedSample, TestPhase } from "../../bridge/records";
import SpeedChart from "../../components/LazySpeedChart";
import { chartPoint, type ChartPoint } from "../../components/SpeedChartPoints";
import { formatFixed } from "../../format/formatFixed";
import { hostPort } from "../../format/hostPort";
import { addLoadedSample, loadedLatencySummary, type PhaseLoadedLatency } from "./loadedLatency";
import LoadedLatencyLine from "./LoadedLatencyLine";
import { createTestRun, type TestRunBridge, type TestRunRequest } from "./testRun";
import { holdScreenAwake } from "./wakeLock";
import TestFailed from "./TestFailed";
import { announceFigure, announcePhase, SILENT } from "./liveAnnouncement";
import LiveStatus from "./LiveStatus";

const PAGE_BRIDGE: TestRunBridge = { invoke, listen, holdScreenAwake: () => holdScreenAwake() };

const PHASE_LABEL: Record<TestPhase, string> = {
  latency: "test.phase_latency",
  upload: "test.phase_upload",
  download: "test.phase_download",
  both: "test.phase_both",
};

/** The phase a progress sample belongs to: both directions at once send two series of one phase. */
function phaseOf(series: SpeedSample["phase"]): TestPhase {
  return series === "both_upload" || series === "both_download" ? "both" : series;
}

/** The live view of one run, from the first subscription to the Results page or the failure view. */
export default function TestRunning({ request }: { request: TestRunRequest }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [run] = useState(() => createTestRun(PAGE_BRIDGE, request));
  const [phase, setPhase] = useState<TestPhase>("latency");
  const [live, setLive] = useState(0);
  // While both directions run the live figure is their sum, from the latest rate of each.
  const bothLive = useRef({ both_upload: 0, both_download: 0 });
  const [points, setPoints] = useState<readonly ChartPoint[]>([]);
  const [loaded, setLoaded] = useState<PhaseLoadedLatency>();
  const [failure, setFailure] = useState<string>();
  const [announcement, setAnnouncement] = useState(SILENT);
  // The list handed to the Results page is the one collected up to the answer, not a render's copy.
  const collected = useRef<ChartPoint[]>([]);
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(
    () =>
      run.attach({
        onPhase: (next) => {
          setPhase(next);
          setLive(0);
          setAnnouncement((current) => announcePhase(current, next, Date.now()));
        },
        onSample: (sample) => {
          collected.current = [...collected.current, chartPoint(sample)];
          setPoints(collected.current);
          const phaseNow = phaseOf(sample.phase);
          let figure = sample.current_mbps;
          if (sample.phase === "both_upload" || sample.phase === "both_download") {
            bothLive.current = { ...bothLive.current, [sample.phase]: sample.current_mbps };
            figure = bothLive.current.both_upload + bothLive.current.both_download;
          }
          setLive(figure);
          setAnnouncement((current) => announceFigure(current, phaseNow, figure, Date.now()));
        },
        onLoadedLatency: (sample) => setLoaded((current) => addLoadedSample(current, sample)),
        onSuccess: (result) => navigateRef.current("/results", { state: { result, chartData: collected.current } }),
        onFailure: setFailure,
      }),
    [run],
  );
  // The region is drawn empty first, so that the first phase is news a screen reader tells.
  useEffect(() => setAnnouncement((current) => announcePhase(current, "latency", Date.now())), []);

  if (failure !== undefined) return <TestFailed text={failure} />;

  const latency = phase === "latency";
  // Any phase name but the known ones reads as the download.
  const pill: TestPhase = latency || phase === "upload" || phase === "both" ? phase : "download";
  const { peer, duration } = request;
  return (
    <div className="page page-test test-page">
      <h1 className="test-target-name">{peer.name}</h1>
      <div className="test-target-address">
        {hostPort(peer.ip, peer.port)}
      </div>
      <div className="test-phase-pill" data-phase={pill} data-testid="phase-pill">
        {t(PHASE_LABEL[pill])}
      </div>
      <div className="test-live" data-testid="live-figure">
        <span className="test-live-value">{formatFixed(live, latency ? 2 : 1)}</span>
        <span className="test-live-unit">{latency ? "ms" : "Mbps"}</span>
      </div>
      {!latency && <LoadedLatencyLine summary={loadedLatencySummary(loaded, phase)} />}
      <div className="card chart-box">
        <SpeedChart points={points} />
      </div>
      <div className="test-note">
        {latency ? t("test.latency_note") : t(request.both ? "test.speed_note_both" : "test.speed_note", { duration })}
      </div>
      <LiveStatus message={announcement.message} />
    </div>
  );
}
