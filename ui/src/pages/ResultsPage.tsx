import { Navigate, useLocation } from "react-router";
import type { TestResult } from "../bridge/records";
import type { ChartPoint } from "../components/SpeedChartPoints";
import ResultsView from "./results/ResultsView";
import "./results/ResultsPage.css";

interface ResultsNavigationState {
  result?: TestResult;
  chartData?: ChartPoint[];
}

export default function ResultsPage() {
  const state = useLocation().state as ResultsNavigationState | null;
  // A reload loses the navigation state; the result itself is in the history.
  if (!state?.result) return <Navigate to="/" replace />;
  return <ResultsView result={state.result} chartData={state.chartData ?? []} />;
}
