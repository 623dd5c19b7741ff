// The frame every connector form shares: its heading, the grid of its fields, the service's
// refusal, what the form picks, the help line and the reading line; and the field rows the
// forms repeat (a text, a secret that may stay saved, "Enregistrer ces informations").
import type { ReactNode } from 'react';
import { Loader2 } from 'lucide-react';
import { uiText } from '../../text';

export function ConnectorFrame(p: {
  title: string;
  fields: ReactNode;
  error?: string | null;
  children?: ReactNode;
  hint?: ReactNode;
  reading: boolean;
  readingText: string;
}) {
  return (
    <div className="conn-form">
      <h2 className="wiz-heading">{p.title}</h2>
      <div className="conn-grid">{p.fields}</div>
      {p.error && <div className="warn-text conn-error" role="alert">{p.error}</div>}
      {p.children}
      {p.hint && <p className="hint small">{p.hint}</p>}
      {p.reading && (
        <p className="hint"><Loader2 size={14} className="spin" /> {p.readingText}</p>
      )}
    </div>
  );
}

interface FieldProps {
  id: string;
  label: string;
  value: string;
  onChange(value: string): void;
  disabled: boolean;
  autoFocus?: boolean;
  placeholder?: string;
}

export function TextField(p: FieldProps) {
  return (
    <>
      <label htmlFor={p.id}>{p.label}</label>
      <input id={p.id} autoFocus={p.autoFocus} spellCheck={false} disabled={p.disabled} placeholder={p.placeholder}
        value={p.value} onChange={(e) => p.onChange(e.target.value)} />
    </>
  );
}

/** A secret: when one is saved (`kept`), the empty box says it stays. `shown` keeps it in clear. */
export function SecretField(p: FieldProps & { kept: boolean; shown?: boolean }) {
  return (
    <>
      <label htmlFor={p.id}>{p.label}</label>
      <input id={p.id} type={p.shown ? undefined : 'password'} autoFocus={p.autoFocus} spellCheck={false} disabled={p.disabled}
        placeholder={p.kept ? uiText('(enregistrée : laissez vide pour la garder)') : p.placeholder} value={p.value}
        onChange={(e) => p.onChange(e.target.value)} />
    </>
  );
}

export function SaveCheck(p: { checked: boolean; onChange(checked: boolean): void; disabled: boolean }) {
  return (
    <label><input type="checkbox" disabled={p.disabled} checked={p.checked} onChange={(e) => p.onChange(e.target.checked)} /> {uiText('Enregistrer ces informations')}</label>
  );
}

/** The save box on its own row of the grid. */
export function SaveField(p: { checked: boolean; onChange(checked: boolean): void; disabled: boolean }) {
  return (
    <>
      <span />
      <SaveCheck {...p} />
    </>
  );
}
