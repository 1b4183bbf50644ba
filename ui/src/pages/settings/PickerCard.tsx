import type { ReactNode } from "react";
import { RadioOption } from "../../components/RadioGroup";

interface Props {
  active: boolean;
  tabStop: boolean;
  onPick: () => void;
  testId: string;
  children: ReactNode;
}

/** A selectable card, one option of the radio group it sits in. */
export default function PickerCard({ active, tabStop, onPick, testId, children }: Props) {
  return (
    <RadioOption checked={active} tabStop={tabStop} onChoose={onPick} className="picker-card" testId={testId}>
      {children}
    </RadioOption>
  );
}
