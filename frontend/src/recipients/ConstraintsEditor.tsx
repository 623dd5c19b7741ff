// A list of field conditions joined by "and" or "or", shared by the search pane, the sending
// filters and the merge functions.
import { X } from 'lucide-react';
import type { Column, Rule } from '../bridge/generated';
import { uiText } from '../text';
import { NO_VALUE_OPS, OPERATORS, newRule } from './finder';

export interface FieldChoice {
  key: string;
  label: string;
}

/** `email`, `domain`, then the user columns in display order. */
export function fieldChoices(columns: Column[]): FieldChoice[] {
  return [
    { key: 'email', label: uiText('e-mail') },
    { key: 'domain', label: uiText('Domaine') },
    ...columns.map((c) => ({ key: `c${c.id}`, label: c.label })),
  ];
}

export interface ConstraintsEditorProps {
  columns: Column[];
  rules: Rule[];
  any: boolean;
  onChange(rules: Rule[], any: boolean): void;
}

export function ConstraintsEditor({ columns, rules, any, onChange }: ConstraintsEditorProps) {
  const fields = fieldChoices(columns);
  const change = (i: number, patch: Partial<Rule>) => onChange(rules.map((r, j) => (j === i ? { ...r, ...patch } : r)), any);
  return (
    <div className="constraints">
      {rules.map((rule, i) => {
        const field = rule.field ?? 'email';
        const known = fields.some((f) => f.key === field);
        const op = rule.op ?? 'contains';
        return (
          <div key={i} className="constraint">
            <select aria-label={uiText('Champ')} value={field} onChange={(e) => change(i, { field: e.target.value })}>
              {!known && <option value={field}>{uiText('(colonne supprimée)')}</option>}
              {fields.map((f) => (
                <option key={f.key} value={f.key}>
                  {f.label}
                </option>
              ))}
            </select>
            <select aria-label={uiText('Opérateur')} value={op} onChange={(e) => change(i, { op: e.target.value })}>
              {OPERATORS.map((o) => (
                <option key={o.op} value={o.op}>
                  {uiText(o.label)}
                </option>
              ))}
            </select>
            {!NO_VALUE_OPS.has(op) && (
              <input
                className="constraint-value"
                placeholder={uiText('valeur')}
                spellCheck={false}
                value={rule.value ?? ''}
                onChange={(e) => change(i, { value: e.target.value })}
              />
            )}
            <button
              type="button"
              className="constraint-remove"
              title={uiText('Retirer la contrainte')}
              aria-label={uiText('Retirer la contrainte')}
              onClick={() => onChange(rules.filter((_, j) => j !== i), any)}
            >
              <X size={11} />
            </button>
          </div>
        );
      })}
      {rules.length >= 2 && (
        <select aria-label={uiText('Combinaison')} value={any ? 'any' : 'all'} onChange={(e) => onChange(rules, e.target.value === 'any')}>
          <option value="all">{uiText('Toutes les contraintes (Et)')}</option>
          <option value="any">{uiText('Au moins une contrainte (Ou)')}</option>
        </select>
      )}
      <button type="button" className="btn btn-small" onClick={() => onChange([...rules, newRule()], any)}>
        {uiText('Ajouter une contrainte')}
      </button>
    </div>
  );
}
