// "Fonctions de personnalisation": named fields whose text depends on a condition over the
// recipient's fields. The editor works on a local copy of the whole list and stores it in one call.
import { Braces, FunctionSquare, Plus, Trash2, TriangleAlert } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorText, functionsCount, functionsGet, functionsSet } from '../bridge';
import type { Column, DocInfo, MergeFunction, Rule } from '../bridge/generated';
import { ConstraintsEditor } from '../recipients/ConstraintsEditor';
import { PopupMenu } from '../recipients/PopupMenu';
import { pluralText, richText, uiText } from '../text';
import { insertIntoField, mergeTag } from './insertText';
import { useQuery } from '../ui/useQuery';
import { MessageDialog } from './MessageDialog';

export const COUNT_DELAY_MS = 300;

/** "Nouvelle fonction", else "Nouvelle fonction {n}" with the smallest free n from 2 (case aside). */
export function newFunctionName(functions: { name?: string }[]): string {
  const taken = new Set(functions.map((f) => (f.name ?? '').trim().toLowerCase()));
  const base = uiText('Nouvelle fonction');
  if (!taken.has(base.toLowerCase())) return base;
  for (let n = 2; ; n += 1) {
    const name = uiText('Nouvelle fonction {n}', { n });
    if (!taken.has(name.toLowerCase())) return name;
  }
}

export function newFunction(functions: { name?: string }[]): MergeFunction {
  return { name: newFunctionName(functions), rules: [], any: false, ifTrue: '', ifFalse: '', legacyCondition: null };
}

export interface MergeTextFieldProps {
  value: string;
  fields: string[];
  onChange(value: string): void;
  placeholder?: string;
  label?: string;
}

/** A two-row text area with a button that inserts {{field}} at the caret. */
export function MergeTextField({ value, fields, onChange, placeholder, label }: MergeTextFieldProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  return (
    <div className="merge-text">
      <textarea
        ref={area}
        rows={2}
        spellCheck={false}
        aria-label={label}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
      />
      <button
        type="button"
        className="btn square-btn"
        title={uiText('Insérer un champ de personnalisation')}
        aria-label={uiText('Insérer un champ de personnalisation')}
        onMouseDown={(e) => e.preventDefault()}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setMenu({ x: r.left, y: r.bottom + 2 });
        }}
      >
        <Braces size={16} />
      </button>
      {menu && (
        <PopupMenu
          x={menu.x}
          y={menu.y}
          items={fields.map((f) => ({ label: f, onClick: () => insertIntoField(area.current, value, mergeTag(f), onChange) }))}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}

export interface FunctionsEditorProps {
  columns: Column[];
  dateFields: string[];
  onInfo(info: DocInfo): void;
  onToast(text: string, long?: boolean): void;
  onClose(): void;
}

export function FunctionsEditor({ columns, dateFields, onInfo, onToast, onClose }: FunctionsEditorProps) {
  const [list, setList] = useState<MergeFunction[] | null>(null);
  const [selected, setSelected] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const current = list && selected < list.length ? list[selected] : null;

  useEffect(() => {
    functionsGet().then(
      (fns) => setList(fns),
      (e) => {
        onToast(errorText(e), true);
        onClose();
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once, when the editor opens
  }, []);

  // The count of the selected function's condition, 300 ms after its rules last changed.
  const rulesKey = current ? JSON.stringify([selected, current.rules ?? [], current.any ?? false]) : null;
  const counted = useQuery(current ? () => functionsCount(current.rules ?? [], current.any ?? false) : null, String(rulesKey), {
    delay: COUNT_DELAY_MS,
    reset: true,
  });
  const count = counted.data === null || counted.error !== null ? null : Number(counted.data);

  const edit = (patch: Partial<MergeFunction>) => {
    if (!list || !current) return;
    setList(list.map((f, i) => (i === selected ? { ...f, ...patch } : f)));
    setFailure(null);
  };
  const add = () => {
    if (!list) return;
    setList([...list, newFunction(list)]);
    setSelected(list.length);
    setFailure(null);
  };
  const remove = () => {
    if (!list || !current) return;
    setList(list.filter((_, i) => i !== selected));
    setSelected(Math.max(0, selected - 1));
    setFailure(null);
  };
  const save = async () => {
    if (!list) return;
    setBusy(true);
    try {
      onInfo(await functionsSet(list));
      onToast(
        list.length === 0
          ? uiText('Fonctions retirées de la campagne.')
          : pluralText(list.length, '{n} fonction enregistrée dans la campagne.', '{n} fonctions enregistrées dans la campagne.'),
      );
      onClose();
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const copyTag = (tag: string) =>
    navigator.clipboard.writeText(tag).then(
      () => onToast(uiText('{tag} copié : collez-le dans le message.', { tag })),
      () => {},
    );

  const fields = [...columns.map((c) => c.label), ...dateFields];
  const name = (current?.name ?? '').trim();
  const rules: Rule[] = current?.rules ?? [];

  return (
    <MessageDialog
      icon={FunctionSquare}
      title={uiText('Fonctions de personnalisation')}
      className="functions-editor"
      canClose={!busy}
      onClose={onClose}
      footer={
        <>
          <div className={`fe-line small ${failure ? 'ko' : 'muted'}`}>
            {failure ??
              uiText('Aussi disponibles dans le message : {dates} ; et pour un lien, {{url:Champ}} (valeur encodée).', {
                dates: dateFields.map(mergeTag).join(', '),
              })}
          </div>
          <span className="spacer" />
          <button className="btn" disabled={busy} onClick={onClose}>
            {uiText('Annuler')}
          </button>
          <button className="btn btn-primary" disabled={busy || !list} onClick={() => void save()}>
            {uiText('Enregistrer')}
          </button>
        </>
      }
    >
      {list && (
        <div className="fe-body">
          <div className="fe-list">
            <div className="fe-names">
              {list.map((f, i) => (
                <button
                  key={i}
                  type="button"
                  className={`fe-name${i === selected ? ' on' : ''}`}
                  onClick={() => setSelected(i)}
                >
                  {f.legacyCondition && (
                    <TriangleAlert size={13} className="ico-warn" aria-label={uiText('Condition à refaire')} />
                  )}
                  <span>{(f.name ?? '').trim() || uiText('(sans nom)')}</span>
                </button>
              ))}
            </div>
            <div className="fe-list-actions">
              <button className="btn btn-small" onClick={add}>
                <Plus size={13} />
                {uiText('Nouvelle')}
              </button>
              <button
                className="icon-btn"
                disabled={!current}
                title={uiText('Supprimer cette fonction')}
                aria-label={uiText('Supprimer cette fonction')}
                onClick={remove}
              >
                <Trash2 size={15} />
              </button>
            </div>
          </div>
          {current ? (
            <div className="fe-form">
              <span className="fe-label">{uiText('Nom :')}</span>
              <div className="fe-name-row">
                <input
                  className="wide-input"
                  spellCheck={false}
                  aria-label={uiText('Nom :')}
                  value={current.name ?? ''}
                  onChange={(e) => edit({ name: e.target.value })}
                />
                <button
                  className="btn btn-small mono"
                  disabled={!name}
                  title={uiText('Copier le champ à coller dans le message')}
                  onClick={() => void copyTag(mergeTag(name))}
                >
                  {mergeTag(name)}
                </button>
              </div>
              <span className="fe-label">{uiText('Condition :')}</span>
              <div>
                {current.legacyCondition && (
                  <div className="banner warn">
                    {richText("Condition de l'ancienne version, à refaire avec les contraintes ci-dessous : {condition}", {
                      condition: <code>{current.legacyCondition}</code>,
                    })}
                  </div>
                )}
                <ConstraintsEditor
                  columns={columns}
                  rules={rules}
                  any={current.any ?? false}
                  onChange={(r, any) => edit({ rules: r, any, legacyCondition: null })}
                />
                <div className="small muted fe-count">
                  {rules.length === 0
                    ? uiText('Sans contrainte, la condition est toujours remplie.')
                    : count === null
                      ? '\u00a0'
                      : pluralText(count, '{n} destinataire remplit la condition.', '{n} destinataires remplissent la condition.')}{' '}
                  {uiText('Majuscules et accents ne comptent pas.')}
                </div>
              </div>
              <span className="fe-label">{uiText('Si elle est remplie :')}</span>
              <MergeTextField
                label={uiText('Si elle est remplie :')}
                value={current.ifTrue ?? ''}
                fields={fields}
                placeholder={uiText('Cher Monsieur {{Nom}}')}
                onChange={(v) => edit({ ifTrue: v })}
              />
              <span className="fe-label">{uiText('Sinon :')}</span>
              <MergeTextField
                label={uiText('Sinon :')}
                value={current.ifFalse ?? ''}
                fields={fields}
                placeholder={uiText('Chère Madame {{Nom}}')}
                onChange={(v) => edit({ ifFalse: v })}
              />
            </div>
          ) : (
            <div className="fe-empty">
              <p>
                {uiText(
                  'Une fonction choisit un texte selon chaque destinataire : par exemple « Cher Monsieur » ou « Chère Madame » d\'après la colonne Civilité. Elle s\'insère dans le message comme un champ.',
                )}
              </p>
              <button className="btn btn-primary" onClick={add}>
                {uiText('Créer une fonction')}
              </button>
            </div>
          )}
        </div>
      )}
    </MessageDialog>
  );
}
