import type { ReactNode } from "react";

interface Props {
  active: boolean;
  onPick: () => void;
  testId: string;
  children: ReactNode;
}

/** A selectable card that tells assistive technology whether it is the current choice. */
export default function PickerCard({ active, onPick, testId, children }: Props) {
  return (
    <button
      type="button"
      className={`picker-card${active ? " active" : ""}`}
      aria-pressed={active}
      data-testid={testId}
      onClick={onPick}
    >
      {children}
    </button>
  );
}
