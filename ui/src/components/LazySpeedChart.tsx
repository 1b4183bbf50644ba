import { lazy, Suspense } from "react";
import type { ChartPoint } from "./SpeedChartPoints";

// The chart library is most of the interface's code and only the test and results pages draw
// with it: it loads when a chart is first shown, so the window starts without parsing it.
const SpeedChart = lazy(() => import("./SpeedChart"));

/** The speed chart, drawn once its code has loaded (nothing until then; the box keeps its size). */
export default function LazySpeedChart({ points }: { points: readonly ChartPoint[] }) {
  return (
    <Suspense fallback={null}>
      <SpeedChart points={points} />
    </Suspense>
  );
}
