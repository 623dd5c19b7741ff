// The user columns of the list: add, rename, delete and reorder. Each column is also a merge
// field of the message; the address column is fixed and listed for information.
import { useState } from 'react';
import { columnAdd, columnDelete, columnRename, columnsReorder, errorText } from '../../bridge';
import type { Column, DocInfo } from '../../bridge/generated';
import { mergeTag } from '../../message/insertText';
import { uiText } from '../../text';
import { NameDialog, confirmDanger } from '../../ui/dialogs';
import { Modal } from '../../ui/Modal';
import type { ToolContext } from '../tools';
import { DialogHead } from './ToolDialog';

type Naming = { mode: 'add' } | { mode: 'rename'; column: Column };

export function ColumnsDialog({ ctx }: { ctx: ToolContext }) {
  const columns = ctx.info.columns;
  const [selected, setSelected] = useState<number | null>(columns[0]?.id ?? null);
  const [naming, setNaming] = useState<Naming | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const index = columns.findIndex((c) => c.id === selected);
  const current = index >= 0 ? columns[index] : null;

  const apply = (info: DocInfo) => {
    ctx.applyInfo(info);
    return info;
  };
  const submitName = async (text: string) => {
    if (!naming) return;
    if (naming.mode === 'add') {
      const info = apply(await columnAdd(text));
      const last = info.columns.at(-1);
      if (last) setSelected(last.id);
    } else {
      apply(await columnRename(naming.column.id, text));
    }
  };
  const remove = async () => {
    if (!current) return;
    const ok = await confirmDanger(
      uiText('Supprimer la colonne'),
      uiText(
        'Supprimer la colonne « {label} » et toutes ses valeurs ? Le champ {field} ne sera plus remplacé dans le message. Cette opération ne peut pas être annulée.',
        { label: current.label, field: mergeTag(current.label) },
      ),
      uiText('Supprimer'),
    );
    if (!ok) return;
    try {
      apply(await columnDelete(current.id));
      setFailure(null);
      setSelected(null);
    } catch (e) {
      setFailure(errorText(e));
    }
  };
  const move = async (by: -1 | 1) => {
    if (!current) return;
    const order = columns.map((c) => c.id);
    const other = index + by;
    if (other < 0 || other >= order.length) return;
    [order[index], order[other]] = [order[other], order[index]];
    try {
      apply(await columnsReorder(order));
      setFailure(null);
    } catch (e) {
      setFailure(errorText(e));
    }
  };

  const title = uiText('Colonnes de la liste');
  return (
    <Modal
      className="columns-dialog"
      label={title}
      onEscape={naming ? null : ctx.close}
      outside={
        naming && (
          <NameDialog
            title={naming.mode === 'add' ? uiText('Ajouter une colonne') : uiText('Renommer la colonne')}
            label={uiText('Nom de la colonne :')}
            initial={naming.mode === 'add' ? '' : naming.column.label}
            action={naming.mode === 'add' ? uiText('Ajouter') : uiText('Renommer')}
            onSubmit={submitName}
            onClose={() => setNaming(null)}
          />
        )
      }
    >
      <DialogHead title={title} onClose={ctx.close} />
      <div className="columns-body">
        <div className="columns-list" role="listbox" aria-label={title}>
          <div className="columns-item fixed" title={uiText("L'adresse e-mail ne peut être ni renommée ni supprimée")}>
            <span>{uiText('e-mail')}</span> <span className="small">{uiText('(fixe)')}</span>
          </div>
          {columns.map((c) => (
            <div
              key={c.id}
              role="option"
              aria-selected={c.id === selected}
              className={`columns-item${c.id === selected ? ' selected' : ''}`}
              onClick={() => setSelected(c.id)}
              onDoubleClick={() => {
                setSelected(c.id);
                setNaming({ mode: 'rename', column: c });
              }}
            >
              <span>{c.label}</span>
              <code className="small muted">{mergeTag(c.label)}</code>
            </div>
          ))}
        </div>
        <div className="columns-buttons">
          <button className="btn" onClick={() => setNaming({ mode: 'add' })}>
            {uiText('Ajouter…')}
          </button>
          <button className="btn" disabled={!current} onClick={() => current && setNaming({ mode: 'rename', column: current })}>
            {uiText('Renommer…')}
          </button>
          <button className="btn" disabled={!current} onClick={() => void remove()}>
            {uiText('Supprimer')}
          </button>
          <span className="columns-gap" />
          <button className="btn" disabled={!current || index === 0} onClick={() => void move(-1)}>
            {uiText('Monter')}
          </button>
          <button className="btn" disabled={!current || index === columns.length - 1} onClick={() => void move(1)}>
            {uiText('Descendre')}
          </button>
        </div>
      </div>
      <p className="hint columns-hint">
        {uiText(
          'Vous pouvez choisir à votre convenance les noms des colonnes. Deux noms qui ne diffèrent que par la casse, les accents ou la ponctuation désignent le même champ de fusion : ils ne peuvent pas coexister.',
        )}
      </p>
      {failure && <p className="ko columns-failure">{failure}</p>}
      <div className="dialog-foot">
        <span className="spacer" />
        <button className="btn btn-primary" onClick={ctx.close}>
          {uiText('Fermer')}
        </button>
      </div>
    </Modal>
  );
}
