// All proposed corrections of mistyped address domains at once. The dialog only answers with the
// chosen corrections; `correctTypos` applies them.
import { ArrowRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { blocksRefresh, domainsFix, listsCheck } from '../../bridge';
import type { DocInfo, Fix } from '../../bridge/generated';
import { formatNumber, pluralText, uiText } from '../../text';
import { Modal } from '../../ui/Modal';
import { runBusy, showNotice } from '../../ui/notice';
import { DialogHead } from './ToolDialog';
import type { DomainStat } from './domainLines';

export interface TypoDialogProps {
  lines: DomainStat[];
  onFix(fixes: Fix[]): void;
  onClose(): void;
}

export function TypoDialog(p: TypoDialogProps) {
  const proposed = p.lines.filter((l) => l.suggestion);
  const [ticked, setTicked] = useState<Set<string>>(() => new Set(proposed.map((l) => l.domain)));
  const fixButton = useRef<HTMLButtonElement>(null);
  useEffect(() => fixButton.current?.focus(), []);
  const total = proposed.reduce((sum, l) => sum + l.count, 0);
  const count = proposed.filter((l) => ticked.has(l.domain)).reduce((sum, l) => sum + l.count, 0);
  const toggle = (domain: string) =>
    setTicked((t) => {
      const next = new Set(t);
      if (next.has(domain)) next.delete(domain);
      else next.add(domain);
      return next;
    });
  const title = uiText('Adresses mal tapées');
  return (
    <Modal className="typo-dialog" label={title} onEscape={p.onClose}>
      <DialogHead title={title} onClose={p.onClose} />
      <div className="tool-body">
        <h2>{pluralText(total, '{n} adresse semble mal tapée', '{n} adresses semblent mal tapées')}</h2>
        <p>{uiText('Décochez ce qui est correct. La correction se défait comme toute modification de la liste (Annuler).')}</p>
        <div className="typo-list">
          {proposed.map((l) => (
            <label key={l.domain} className="radio typo-line">
              <input type="checkbox" checked={ticked.has(l.domain)} onChange={() => toggle(l.domain)} />
              <s className="muted typo-from">{l.domain}</s>
              <ArrowRight size={14} className="ico-dim" />
              <b>{l.suggestion}</b>
              <span className="spacer" />
              <span className="small muted">{pluralText(l.count, '{n} adresse', '{n} adresses')}</span>
            </label>
          ))}
        </div>
      </div>
      <div className="dialog-foot">
        <span className="spacer" />
        <button className="btn" onClick={p.onClose}>
          {uiText('Ne rien changer')}
        </button>
        <button
          ref={fixButton}
          className="btn btn-primary"
          disabled={count === 0}
          onClick={() =>
            p.onFix(proposed.filter((l) => ticked.has(l.domain)).map((l) => ({ from: l.domain, to: l.suggestion! })))
          }
        >
          {uiText('Corriger ({count})', { count: formatNumber(count) })}
        </button>
      </div>
    </Modal>
  );
}

/**
 * Applies the chosen corrections under the busy label, installs the new document information,
 * checks the blocklists again for the corrected addresses and says how many changed.
 */
export async function correctTypos(fixes: Fix[], applyInfo: (info: DocInfo) => void, account: string | null): Promise<void> {
  const r = (await runBusy(uiText('Correction des adresses…'), () => domainsFix(fixes))) as
    | { info: DocInfo; changed: number }
    | undefined;
  if (!r) return;
  applyInfo(r.info);
  if (account) {
    try {
      await listsCheck(account);
      await blocksRefresh(account);
    } catch {
      // the list stays corrected; the marks follow at the next check
    }
  }
  showNotice(pluralText(r.changed, '{n} adresse corrigée.', '{n} adresses corrigées.'));
}
