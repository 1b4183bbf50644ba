import { lazy, Suspense, type ComponentProps } from "react";

// Loaded when first shown, like the speed chart (see LazySpeedChart).
const TrendChart = lazy(() => import("./TrendChart"));
const CompareChart = lazy(() => import("./CompareChart"));

export function LazyTrendChart(props: ComponentProps<typeof TrendChart>) {
  return (
    <Suspense fallback={null}>
      <TrendChart {...props} />
    </Suspense>
  );
}

export function LazyCompareChart(props: ComponentProps<typeof CompareChart>) {
  return (
    <Suspense fallback={null}>
      <CompareChart {...props} />
    </Suspense>
  );
}
