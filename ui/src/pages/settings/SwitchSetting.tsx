import { useId, type ReactNode } from "react";

/** One Settings group holding a single on/off switch with its heading and hint. */
export default function SwitchSetting(props: {
  testId: string;
  label: string;
  switchText: string;
  hint: string;
  checked: boolean;
  disabled?: boolean;
  onFlip: () => void;
  children?: ReactNode;
}) {
  const hintId = useId();
  return (
    <section className="settings-group" data-testid={props.testId}>
      <h2 className="section-label">{props.label}</h2>
      <label className="switch-row">
        <input
          type="checkbox"
          role="switch"
          className="switch"
          checked={props.checked}
          disabled={props.disabled}
          onChange={props.onFlip}
          aria-describedby={hintId}
        />
        <span>{props.switchText}</span>
      </label>
      <p className="hint" id={hintId}>
        {props.hint}
      </p>
      {props.children}
    </section>
  );
}
