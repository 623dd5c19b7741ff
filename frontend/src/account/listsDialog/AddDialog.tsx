// The box where addresses (or whole domains) are typed, pasted or taken from a file.
import { FileText } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { pickImportFile } from '../../bridge';
import { formatNumber, pluralText, uiText } from '../../text';
import { DialogHeader } from '../../ui/dialogs';
import { Modal } from '../../ui/Modal';
import { EXAMPLE_DOMAIN, ignoredLines, recognisedCount, type ListKind } from './lists';

export function AddDialog(p: { kind: ListKind; busy: boolean; onSubmit(entry: { text?: string; file?: string }): void; onClose(): void }) {
  const [text, setText] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  const n = recognisedCount(text);
  const ignored = ignoredLines(text);
  const title = uiText('Ajouter des adresses');
  return (
    <Modal className="acc-dialog lists-add" label={title} onEscape={p.busy ? null : p.onClose}>
      <DialogHeader title={p.kind === 'unsub' ? uiText('Ajouter aux désabonnés') : uiText('Ajouter aux NPAI')} onClose={p.onClose} />
      <div className="acc-body">
        <p className="acc-note">
          {uiText('Saisissez ou collez les adresses, une par ligne ou séparées par « ; ». Pour tout un domaine :')} {EXAMPLE_DOMAIN}.
        </p>
        <textarea
          ref={area}
          rows={10}
          spellCheck={false}
          value={text}
          placeholder={`prenom.nom@exemple.fr\n${EXAMPLE_DOMAIN}`}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="small muted">
          {n === 0 ? uiText('Aucune adresse reconnue.') : pluralText(n, '{n} adresse reconnue.', '{n} adresses reconnues.', { n: formatNumber(n) })}
          {ignored.length > 0 &&
            ' ' +
              pluralText(ignored.length, '{n} ligne sans adresse ignorée : « {line} ».', '{n} lignes sans adresse ignorées, dont « {line} ».', {
                n: formatNumber(ignored.length),
                line: ignored[0],
              })}
        </div>
      </div>
      <div className="dialog-foot">
        <button
          className="btn"
          disabled={p.busy}
          onClick={async () => {
            const file = await pickImportFile('csv');
            if (file) p.onSubmit({ file });
          }}
        >
          <FileText size={14} /> {uiText('Depuis un fichier…')}
        </button>
        <span className="spacer" />
        <button className="btn btn-primary" disabled={n === 0 || p.busy} onClick={() => p.onSubmit({ text })}>
          {uiText('Ajouter')}
        </button>
        <button className="btn" onClick={p.onClose}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}
