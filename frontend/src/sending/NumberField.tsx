// The integer input of the sending page (and of other forms): free typing, committed on blur or
// Enter, Escape restoring the value; an outside change does not overwrite what is being typed.
import { useEffect, useRef, useState } from 'react';
import { readNumberEntry } from './rules';

export interface NumberFieldProps {
  value: number;
  onCommit(value: number): void;
  min?: number;
  max?: number;
  disabled?: boolean;
  label: string;
  className?: string;
}

export function NumberField({ value, onCommit, min = 1, max, disabled, label, className }: NumberFieldProps) {
  const [text, setText] = useState(String(value));
  const focused = useRef(false);
  const skipBlur = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(String(value));
  }, [value]);
  const commit = () => {
    const n = readNumberEntry(text, min, max);
    if (n === null) {
      setText(String(value));
      return;
    }
    setText(String(n));
    if (n !== value) onCommit(n);
  };
  return (
    <input
      className={`number-field${className ? ` ${className}` : ''}`}
      type="text"
      inputMode="numeric"
      aria-label={label}
      title={label}
      value={text}
      disabled={disabled}
      onFocus={() => (focused.current = true)}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        focused.current = false;
        if (skipBlur.current) {
          skipBlur.current = false;
          return;
        }
        commit();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          setText(String(value));
          skipBlur.current = true;
          e.currentTarget.blur();
        }
      }}
    />
  );
}
