// Sets one user column to one value in the chosen rows.
import { useEffect, useRef, useState } from 'react';
import { columnValues, errorText, rowsSetValue } from '../../bridge';
import { pluralText, uiText } from '../../text';
import { showNotice } from '../../ui/notice';
import { useQuery } from '../../ui/useQuery';
import type { ToolContext } from '../tools';
import { ScopeChoice, ToolDialog, ToolHeading, defaultScope, scopeTarget, type ScopeKey } from './ToolDialog';

export function BatchDialog({ ctx }: { ctx: ToolContext }) {
  const columns = ctx.info.columns;
  const [column, setColumn] = useState<number | null>(columns[0]?.id ?? null);
  const [value, setValue] = useState('');
  const [scope, setScope] = useState<ScopeKey>(() => defaultScope(ctx.scope, true));
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const valueInput = useRef<HTMLInputElement>(null);
  useEffect(() => valueInput.current?.focus(), []);

  const suggestions =
    useQuery(column === null ? null : () => columnValues(column).then((l) => (Array.isArray(l) ? (l as string[]) : [])), String(column), {
      reset: true,
    }).data ?? [];

  const chosen = scopeTarget(ctx.scope, scope);
  const current = columns.find((c) => c.id === column) ?? null;
  const enabled = !busy && chosen.count > 0 && current !== null;

  const apply = async (close: boolean) => {
    if (!current) {
      setFailure(uiText('Choisissez le champ à modifier.'));
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      const r = await rowsSetValue(chosen.target, current.id, value);
      ctx.applyInfo(r.info);
      const values = { field: current.label, value };
      showNotice(
        value !== ''
          ? pluralText(
              r.changed,
              '{n} ligne modifiée (« {field} » = « {value} »). Ctrl+Z pour annuler.',
              '{n} lignes modifiées (« {field} » = « {value} »). Ctrl+Z pour annuler.',
              values,
            )
          : pluralText(
              r.changed,
              '{n} ligne modifiée (« {field} » vidé). Ctrl+Z pour annuler.',
              '{n} lignes modifiées (« {field} » vidé). Ctrl+Z pour annuler.',
              values,
            ),
        true,
      );
      setBusy(false);
      if (close) ctx.close();
    } catch (e) {
      setFailure(errorText(e));
      setBusy(false);
    }
  };

  return (
    <ToolDialog
      title={uiText('Mise à jour groupée')}
      className="batch-dialog"
      busy={busy}
      onClose={ctx.close}
      footer={
        <>
          {failure && <span className="ko tool-failure">{failure}</span>}
          <span className="spacer" />
          <button className="btn btn-primary" disabled={!enabled} onClick={() => void apply(true)}>
            {uiText('Appliquer et fermer')}
          </button>
          <button className="btn" disabled={!enabled} onClick={() => void apply(false)}>
            {uiText('Appliquer')}
          </button>
          <button className="btn" disabled={busy} onClick={ctx.close}>
            {uiText('Fermer')}
          </button>
        </>
      }
    >
      <p className="hint">
        {uiText(
          'La valeur indiquée remplace celle du champ choisi, pour toutes les lignes visées. Laissez la valeur vide pour vider le champ.',
        )}
      </p>
      {columns.length === 0 ? (
        <p className="ko">{uiText("La liste n'a aucune colonne à modifier (l'adresse e-mail ne se modifie pas en groupe).")}</p>
      ) : (
        <div className="tool-form">
          <label htmlFor="batch-column">{uiText('Champ à modifier')}</label>
          <select id="batch-column" value={column ?? ''} onChange={(e) => setColumn(Number(e.target.value))}>
            {columns.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
          <label htmlFor="batch-value">{uiText('Nouvelle valeur')}</label>
          <input
            id="batch-value"
            ref={valueInput}
            spellCheck={false}
            list="batch-values"
            value={value}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && enabled) void apply(true);
            }}
          />
          <datalist id="batch-values">
            {suggestions.map((s) => (
              <option key={s} value={s} />
            ))}
          </datalist>
        </div>
      )}
      <ToolHeading>{uiText('Lignes à modifier')}</ToolHeading>
      <ScopeChoice scope={ctx.scope} value={scope} onChange={setScope} name="batch-scope" />
    </ToolDialog>
  );
}
