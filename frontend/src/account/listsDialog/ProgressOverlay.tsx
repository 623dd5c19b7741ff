// The overlay of a long list operation, shown after a moment, with the core's progress.
import { useEffect, useState } from 'react';
import { listsProgress } from '../../bridge';
import type { ListsProgress } from '../../bridge/generated';
import { uiText } from '../../text';
import { DialogHeader } from '../../ui/dialogs';
import { Modal } from '../../ui/Modal';
import { useQuery } from '../../ui/useQuery';
import { OVERLAY_AFTER_MS, POLL_MS, progressView } from './lists';

export function ProgressOverlay({ busy }: { busy: string }) {
  const [shown, setShown] = useState(false);
  const [progress, setProgress] = useState<ListsProgress | null>(null);
  useEffect(() => {
    const show = setTimeout(() => setShown(true), OVERLAY_AFTER_MS);
    return () => clearTimeout(show);
  }, []);
  // A failed answer counts as none.
  useQuery(listsProgress, 'progress', { every: POLL_MS, onAnswer: (p) => p && setProgress(p) });
  if (!shown) return null;
  const v = progressView(progress, busy);
  return (
    <Modal layer="host" className="lists-progress" label={busy}>
      <DialogHeader title={uiText('Listes du compte')} />
      <div className="acc-body">
        <div>{v.text}</div>
        <div className={`progress${v.ratio === null ? ' indeterminate' : ''}`}>
          <div className="progress-bar" style={v.ratio === null ? undefined : { width: `${v.pct}%` }} />
        </div>
        {v.count && <div className="small muted">{v.count}</div>}
        {v.note && <div className="banner warn small">{v.note}</div>}
      </div>
    </Modal>
  );
}
