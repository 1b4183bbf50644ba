import { lazy, Suspense } from "react";
import type { ChartPoint } from "./SpeedChartPoints";
import SpeedChartText from "./SpeedChartText";

// The chart library is most of the interface's code and only the test and results pages draw
// with it: it loads when a chart is first shown, so the window starts without parsing it.
const SpeedChart = lazy(() => import("./SpeedChart"));

/**
 * The speed chart, drawn once its code has loaded (nothing until then; the box keeps its size),
 * and told in words beside it: the drawing itself is hidden from screen readers.
 */
export default function LazySpeedChart({ points }: { points: readonly ChartPoint[] }) {
  return (
    <>
      <div className="speed-chart" aria-hidden="true">
        <Suspense fallback={null}>
          <SpeedChart points={points} />
        </Suspense>
      </div>
      <SpeedChartText points={points} />
    </>
  );
}
