// The one-field form above an account list that adds an entry (a domain, a sender address).
import { Plus } from 'lucide-react';
import type { RefObject } from 'react';
import { Spinner } from '../screens/icons';

export interface AddFormProps {
  field: RefObject<HTMLInputElement | null>;
  type?: string;
  value: string;
  placeholder: string;
  label: string;
  busy: boolean;
  /** The add itself is running: its button shows a spinner. */
  adding: boolean;
  submitText: string;
  onChange(value: string): void;
  onAdd(): void;
}

export function AddForm(p: AddFormProps) {
  return (
    <form
      className="acc-form"
      onSubmit={(e) => {
        e.preventDefault();
        p.onAdd();
      }}
    >
      <input
        ref={p.field}
        className="wide-input"
        type={p.type}
        value={p.value}
        placeholder={p.placeholder}
        aria-label={p.label}
        onChange={(e) => p.onChange(e.target.value)}
      />
      <button type="submit" className="btn btn-primary" disabled={p.busy || !p.value.trim()}>
        {p.adding ? <Spinner size={14} /> : <Plus size={14} />}
        {p.submitText}
      </button>
    </form>
  );
}
