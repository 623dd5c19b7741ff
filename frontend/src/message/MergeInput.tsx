// A text box with a button that inserts a merge field of the list and, for the subject, one that
// inserts an emoji. Neither button takes the focus from the box.
import { Braces, Smile } from 'lucide-react';
import { useRef, useState, type MouseEvent } from 'react';
import type { Column } from '../bridge/generated';
import { PopupMenu, type MenuItem } from '../recipients/PopupMenu';
import { uiText } from '../text';
import { EmojiPicker } from './EmojiPicker';
import { insertIntoField, mergeTag } from './insertText';

export interface MergeInputProps {
  value: string;
  onChange(value: string): void;
  onBlur?(): void;
  placeholder?: string;
  show?: string;
  emoji?: boolean;
  columns: Pick<Column, 'label'>[];
  functions: string[];
  dateFields: string[];
  onManageFunctions?(): void;
  label?: string;
}

/** The field menu: columns, functions, date fields, then the functions editor. */
export function mergeFieldMenu(
  columns: Pick<Column, 'label'>[],
  functions: string[],
  dateFields: string[],
  insert: (text: string) => void,
  onManageFunctions?: () => void,
): MenuItem[] {
  const items: MenuItem[] = columns.length
    ? columns.map((c) => ({ label: c.label, onClick: () => insert(mergeTag(c.label)) }))
    : [{ label: uiText('Aucune colonne dans la liste'), disabled: true }];
  const group = (names: string[]) =>
    names.map((name, i) => ({ label: name, separatorBefore: i === 0, onClick: () => insert(mergeTag(name)) }));
  items.push(...group(functions), ...group(dateFields));
  if (onManageFunctions) items.push({ label: uiText('Gérer mes fonctions…'), separatorBefore: true, onClick: onManageFunctions });
  return items;
}

const keepFocus = (e: MouseEvent) => e.preventDefault();

export function MergeInput(props: MergeInputProps) {
  const input = useRef<HTMLInputElement>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [picker, setPicker] = useState<{ x: number; y: number } | null>(null);
  const insert = (text: string) => insertIntoField(input.current, props.value, text, props.onChange);
  const below = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: r.left, y: r.bottom + 2 };
  };
  return (
    <div className="merge-input">
      <input
        ref={input}
        className="wide-input"
        aria-label={props.label}
        data-show={props.show}
        value={props.value}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
        onBlur={props.onBlur}
      />
      <button
        type="button"
        className="btn square-btn"
        data-show="functions"
        title={uiText('Insérer un champ de personnalisation')}
        aria-label={uiText('Insérer un champ de personnalisation')}
        onMouseDown={keepFocus}
        onClick={(e) => setMenu(below(e))}
      >
        <Braces size={16} />
      </button>
      {props.emoji && (
        <button
          type="button"
          className="btn square-btn"
          title={uiText('Insérer un emoji')}
          aria-label={uiText('Insérer un emoji')}
          onMouseDown={keepFocus}
          onClick={(e) => setPicker(below(e))}
        >
          <Smile size={16} />
        </button>
      )}
      {menu && (
        <PopupMenu
          x={menu.x}
          y={menu.y}
          items={mergeFieldMenu(props.columns, props.functions, props.dateFields, insert, props.onManageFunctions)}
          onClose={() => setMenu(null)}
        />
      )}
      {picker && (
        <EmojiPicker
          x={picker.x}
          y={picker.y}
          hint={uiText(
            "Un seul emoji par objet : au-delà, la lecture en souffre et le risque d'être classé en spam augmente.",
          )}
          onPick={(emoji) => {
            insert(emoji);
            setPicker(null);
          }}
          onClose={() => setPicker(null)}
        />
      )}
    </div>
  );
}
