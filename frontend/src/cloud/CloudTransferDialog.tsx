// The progress of a Cloud transfer, read from the core while the flow's operation runs. Quick
// transfers show nothing: the dialog appears only after 300 ms.
import { CloudDownload, CloudUpload } from 'lucide-react';
import { useEffect, useState } from 'react';
import { transferProgress } from '../bridge';
import { uiText } from '../text';
import { Modal } from '../ui/Modal';
import { useQuery } from '../ui/useQuery';
import { isDeterminate, percent, transferText, type TransferProgress } from './format';

export interface CloudTransferProps {
  title: string;
  direction: 'upload' | 'download';
  openingText?: string;
}

export const SHOW_AFTER_MS = 300;
export const POLL_MS = 250;

export function CloudTransferDialog(p: CloudTransferProps) {
  const [shown, setShown] = useState(false);
  const [progress, setProgress] = useState<TransferProgress | null>(null);
  useEffect(() => {
    const show = setTimeout(() => setShown(true), SHOW_AFTER_MS);
    return () => clearTimeout(show);
  }, []);
  // The last progress stays when a reading fails.
  useQuery(transferProgress, 'progress', {
    every: POLL_MS,
    onAnswer: (r) => r && setProgress(r),
  });
  if (!shown) return null;
  const Icon = p.direction === 'upload' ? CloudUpload : CloudDownload;
  const determinate = isDeterminate(progress);
  const pct = determinate && progress ? percent(progress) : 0;
  const mb = (n: number) => (Math.round((n / 1048576) * 10) / 10).toFixed(1);
  return (
    <Modal layer="host" className="cloud-transfer" label={p.title}>
      <div className="dialog-head">
        <Icon size={18} className="ico-accent" />
        <span>{p.title}</span>
      </div>
      <div className="cloud-transfer-body">
        <p>{transferText(progress, p.openingText)}</p>
        <div className={`progress${determinate ? '' : ' indeterminate'}`} role="progressbar" aria-valuenow={determinate ? pct : undefined}>
          <div className="progress-fill" style={determinate ? { width: `${pct}%` } : undefined} />
        </div>
        {determinate && progress && (
          <p className="muted cloud-transfer-figures">
            <span>{uiText('{done} Mo sur {total} Mo', { done: mb(progress.done), total: mb(progress.total) })}</span>
            <span>{`${pct} %`}</span>
          </p>
        )}
      </div>
    </Modal>
  );
}
