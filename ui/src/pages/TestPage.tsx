import { Navigate, useLocation } from "react-router";
import type { TestNavigationState } from "../bridge/records";
import TestRunning from "./test/TestRunning";
import "./test/TestPage.css";

export default function TestPage() {
  const location = useLocation();
  const state = location.state as Partial<TestNavigationState> | null;
  // A reload loses the navigation state: without a peer there is nothing to test.
  if (!state?.peer) return <Navigate to="/" replace />;
  const request = {
    peer: state.peer,
    duration: state.duration as number,
    streams: state.streams as number,
    both: state.both === true,
    realtime: state.realtime === "game" ? ("game" as const) : ("call" as const),
    peerKind: state.peerKind === "iperf3" ? state.peerKind : undefined,
  };
  // Keyed by the history entry, so that every opening of the page starts its own run.
  return <TestRunning key={location.key} request={request} />;
}
