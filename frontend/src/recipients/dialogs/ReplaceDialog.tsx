// Replaces a text (or a whole cell) in the address, one column or every field of the chosen rows,
// with a live count of what would change.
import { useEffect, useRef, useState } from 'react';
import { errorText, rowsReplace } from '../../bridge';
import type { Field, Replace } from '../../bridge/generated';
import { pluralText, uiText } from '../../text';
import { showNotice } from '../../ui/notice';
import { useQuery } from '../../ui/useQuery';
import type { ToolContext } from '../tools';
import { ScopeChoice, ToolDialog, ToolHeading, defaultScope, scopeTarget, type ScopeKey } from './ToolDialog';

export const PREVIEW_DELAY_MS = 250;

// The field drop-down's values: "" every field, "email", or "c" and a column id.
function fieldOf(value: string): Field | null {
  if (value === 'email') return { kind: 'email' };
  if (value.startsWith('c')) return { kind: 'column', id: Number(value.slice(1)) };
  return null;
}

const rowsText = (n: number) => pluralText(n, '{n} ligne', '{n} lignes');

export function ReplaceDialog({ ctx }: { ctx: ToolContext }) {
  const [find, setFind] = useState('');
  const [replace, setReplace] = useState('');
  const [field, setField] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [wholeCell, setWholeCell] = useState(false);
  const [scope, setScope] = useState<ScopeKey>(() => defaultScope(ctx.scope, false));
  const [busy, setBusy] = useState(false);
  const findInput = useRef<HTMLInputElement>(null);
  useEffect(() => findInput.current?.focus(), []);

  const active = find !== '' || wholeCell;
  const target = scopeTarget(ctx.scope, scope).target;
  const spec: Replace = { field: fieldOf(field), find, replace, matchCase, wholeCell };
  const specKey = JSON.stringify([spec, target]);

  // Every change (of the dialog or of the document) forgets the last count; the new one is asked
  // once the typing pauses.
  const seen = useRef({ info: ctx.info, round: 0 });
  if (seen.current.info !== ctx.info) seen.current = { info: ctx.info, round: seen.current.round + 1 };
  const key = JSON.stringify([specKey, seen.current.round]);
  const preview = useQuery(active ? () => rowsReplace(target, spec, false).then((r) => r.report) : null, key, {
    delay: PREVIEW_DELAY_MS,
    reset: true,
  });
  const report = preview.data;
  const [applyFailure, setApplyFailure] = useState<{ key: string; text: string } | null>(null);
  const failure = applyFailure?.key === key ? applyFailure.text : preview.error === null ? null : errorText(preview.error);

  const canApply = !busy && active && report !== null && report.cells > 0;
  const apply = async () => {
    if (!canApply) return;
    setBusy(true);
    try {
      const r = await rowsReplace(target, spec, true);
      ctx.applyInfo(r.info);
      showNotice(
        pluralText(r.report.cells, '{n} remplacement dans {rows}. Ctrl+Z pour annuler.', '{n} remplacements dans {rows}. Ctrl+Z pour annuler.', {
          rows: rowsText(r.report.rows),
        }),
        true,
      );
    } catch (e) {
      setApplyFailure({ key, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  };

  let status: { text: string; ko?: boolean } | null = null;
  if (failure) status = { text: failure, ko: true };
  else if (!active) status = null;
  else if (report === null) status = { text: '…' };
  else if (report.cells > 0)
    status = {
      text: pluralText(report.cells, '{n} cellule trouvée dans {rows}', '{n} cellules trouvées dans {rows}', {
        rows: rowsText(report.rows),
      }),
    };
  else status = { text: uiText('Aucune cellule trouvée') };

  return (
    <ToolDialog
      title={uiText('Rechercher / remplacer')}
      className="replace-dialog"
      busy={busy}
      onClose={ctx.close}
      footer={
        <>
          <span className={`tool-status${status?.ko ? ' ko' : ''}`} role="status">
            {status?.text}
          </span>
          <span className="spacer" />
          <button className="btn btn-primary" disabled={!canApply} onClick={() => void apply()}>
            {uiText('Remplacer tout')}
          </button>
          <button className="btn" disabled={busy} onClick={ctx.close}>
            {uiText('Fermer')}
          </button>
        </>
      }
    >
      <div className="tool-form">
        <label htmlFor="replace-find">{uiText('Rechercher')}</label>
        <input
          id="replace-find"
          ref={findInput}
          value={find}
          placeholder={wholeCell ? uiText('(vide : cellules vides)') : undefined}
          onChange={(e) => setFind(e.target.value)}
        />
        <label htmlFor="replace-with">{uiText('Remplacer par')}</label>
        <input
          id="replace-with"
          value={replace}
          onChange={(e) => setReplace(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void apply();
          }}
        />
        <label htmlFor="replace-field">{uiText('Dans le champ')}</label>
        <select id="replace-field" value={field} onChange={(e) => setField(e.target.value)}>
          <option value="">{uiText('Tous les champs (adresse comprise)')}</option>
          <option value="email">{uiText('e-mail')}</option>
          {ctx.info.columns.map((c) => (
            <option key={c.id} value={`c${c.id}`}>
              {c.label}
            </option>
          ))}
        </select>
      </div>
      <label className="radio">
        <input type="checkbox" checked={matchCase} onChange={(e) => setMatchCase(e.target.checked)} />
        <span>{uiText('Respecter les majuscules')}</span>
      </label>
      <label className="radio">
        <input type="checkbox" checked={wholeCell} onChange={(e) => setWholeCell(e.target.checked)} />
        <span>{uiText('Champ entier (la cellule doit valoir exactement ce texte)')}</span>
      </label>
      <ToolHeading>{uiText('Lignes concernées')}</ToolHeading>
      <ScopeChoice scope={ctx.scope} value={scope} onChange={setScope} name="replace-scope" />
    </ToolDialog>
  );
}
