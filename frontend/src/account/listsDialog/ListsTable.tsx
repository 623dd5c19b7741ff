// The virtual table of a list: only the rows around the scroll position are drawn, the others
// stand as two spacer rows; a row is selected with a click, extended with shift, toggled with ctrl.
import type { Dispatch, RefObject } from 'react';
import { asObject } from '../../bridge';
import type { ListEntry } from '../../bridge/generated';
import { formatDate, formatDateTime } from '../../dates';
import { formatNumber, uiText } from '../../text';
import { ROW_HEIGHT, originLabel, type ListKind } from './lists';
import type { ListsAction } from './listsState';

export interface ListsTableProps {
  kind: ListKind;
  rows: Map<number, ListEntry>;
  selection: Set<string>;
  total: number;
  first: number;
  end: number;
  empty: string | null;
  body: RefObject<HTMLDivElement | null>;
  dispatch: Dispatch<ListsAction>;
}

function Cells({ kind, e }: { kind: ListKind; e: ListEntry | undefined }) {
  if (!e) return null;
  if (kind === 'complaint') {
    const info = asObject(e.info);
    const subject = info.subject == null ? '' : String(info.subject);
    return (
      <>
        <td className="lc-date">{info.complaintDate ? formatDate(String(info.complaintDate)) : ''}</td>
        <td className="lc-from">{info.fromMail == null ? '' : String(info.fromMail)}</td>
        <td className="lc-subject" title={subject}>
          {subject}
        </td>
        <td className="lc-operator">{info.operator == null ? '' : String(info.operator)}</td>
      </>
    );
  }
  const old = uiText("Entrée ajoutée avant l'enregistrement de la date et de l'origine.");
  const origin = e.origin ? originLabel(e.origin) : null;
  return (
    <>
      <td className="lc-date" title={e.addedAt ? formatDateTime(e.addedAt, 'medium') : old}>
        {e.addedAt ? formatDate(e.addedAt) : '–'}
      </td>
      <td className={`lc-origin${kind === 'bounce' ? ' wide' : ''}`} title={[origin ?? old, e.reason].filter(Boolean).join('\n')}>
        {origin ?? <span className="muted">{uiText('Ajout ancien')}</span>}
        {e.reason && <span className="small muted"> {e.reason}</span>}
      </td>
    </>
  );
}

export function ListsTable({ kind, rows, selection, total, first, end, empty, body, dispatch }: ListsTableProps) {
  const complaint = kind === 'complaint';
  const columns = complaint ? 6 : 4;
  const drawn: number[] = [];
  for (let i = first; i < end; i++) drawn.push(i);
  return (
    <div className="lists-table" ref={body} onScroll={(e) => dispatch({ type: 'scrolled', top: e.currentTarget.scrollTop })}>
      <table className="acc-table">
        <thead>
          <tr>
            <th className="lc-pos">#</th>
            <th className="lc-email">{uiText('Adresse')}</th>
            {complaint ? (
              <>
                <th className="lc-date">{uiText('Plainte le')}</th>
                <th className="lc-from">{uiText('Expéditeur')}</th>
                <th className="lc-subject">{uiText('Sujet')}</th>
                <th className="lc-operator">{uiText('Opérateur')}</th>
              </>
            ) : (
              <>
                <th className="lc-date">{uiText('Ajouté le')}</th>
                <th className={`lc-origin${kind === 'bounce' ? ' wide' : ''}`}>{uiText('Origine')}</th>
              </>
            )}
          </tr>
        </thead>
        <tbody>
          {first > 0 && (
            <tr aria-hidden="true" style={{ height: first * ROW_HEIGHT }}>
              <td colSpan={columns} />
            </tr>
          )}
          {drawn.map((i) => {
            const e = rows.get(i);
            return (
              <tr
                key={i}
                className={e && selection.has(e.email) ? 'selected' : undefined}
                style={{ height: ROW_HEIGHT }}
                onMouseDown={(ev) => dispatch({ type: 'rowPressed', index: i, extend: ev.shiftKey, toggle: ev.ctrlKey || ev.metaKey })}
              >
                <td className="lc-pos muted">{formatNumber(i + 1)}</td>
                <td className="lc-email">{e?.email ?? ''}</td>
                <Cells kind={kind} e={e} />
              </tr>
            );
          })}
          {end < total && (
            <tr aria-hidden="true" style={{ height: (total - end) * ROW_HEIGHT }}>
              <td colSpan={columns} />
            </tr>
          )}
        </tbody>
      </table>
      {empty && <div className="lists-empty muted">{empty}</div>}
    </div>
  );
}
