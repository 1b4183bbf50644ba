import type { KeyboardEvent, ReactNode } from "react";
import { radioKeyTarget } from "./radioKeys";

/**
 * Options of which exactly one is chosen. Tab reaches the group once; the arrow keys move the
 * choice, as in any radio group, and a move chooses at once.
 */
export function RadioGroup(props: { labelledBy: string; className: string; children: ReactNode }) {
  const onKeyDown = (ev: KeyboardEvent<HTMLDivElement>) => {
    const radios = [...ev.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')];
    const target = radioKeyTarget(ev.key, radios.indexOf(ev.target as HTMLElement), radios.length);
    if (target === undefined) return;
    ev.preventDefault();
    radios[target].focus();
    radios[target].click();
  };
  return (
    <div role="radiogroup" aria-labelledby={props.labelledBy} className={props.className} onKeyDown={onKeyDown}>
      {props.children}
    </div>
  );
}

export function RadioOption(props: {
  checked: boolean;
  /** Whether Tab lands here: the chosen option, or the first when none is. */
  tabStop: boolean;
  onChoose: () => void;
  className: string;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={props.checked}
      tabIndex={props.tabStop ? 0 : -1}
      className={`${props.className}${props.checked ? " active" : ""}`}
      data-testid={props.testId}
      onClick={props.onChoose}
    >
      {props.children}
    </button>
  );
}
