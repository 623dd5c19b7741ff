// The list of checklist points, by group, shared by the checklist page, the dialog before a
// sending and (for its marks) the step banner.
import { ChevronRight, CircleCheck, CircleHelp, CircleX, Info, TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { uiText } from '../text';
import { groupPoints, hasDetails, pointActions, summaryChips, checkedAt, type CheckPoint, type ChecklistReply } from './points';

export function StatusIcon({ status, size = 17 }: { status: string; size?: number }) {
  switch (status) {
    case 'ok':
      return <CircleCheck size={size} className="ico-ok" aria-label="ok" />;
    case 'warn':
      return <TriangleAlert size={size} className="ico-warn" aria-label="warn" />;
    case 'error':
      return <CircleX size={size} className="ico-ko" aria-label="error" />;
    case 'info':
      return <Info size={size} className="ico-accent" aria-label="info" />;
    default:
      return <CircleHelp size={size} className="ico-dim" aria-label={status} />;
  }
}

function PointRow({ point, onFix }: { point: CheckPoint; onFix?: (key: string) => void }) {
  const [open, setOpen] = useState(false);
  const details = hasDetails(point);
  const actions = onFix ? pointActions(point) : [];
  return (
    <li className={`cp-item cp-${point.status}`} data-point={point.id}>
      <span className="cp-icon">
        <StatusIcon status={point.status} />
      </span>
      <div className="cp-body">
        <div className="cp-line">
          <span className="cp-label">{point.label}</span>
          <span className="cp-summary">{point.summary}</span>
        </div>
        {details && (
          <button className={`btn-link cp-toggle${open ? ' open' : ''}`} aria-expanded={open} onClick={() => setOpen(!open)}>
            <ChevronRight size={13} />
            {uiText('Détail')}
          </button>
        )}
        {details && open && (
          <ul className="cp-details">
            {(point.details ?? []).map((d, i) => (
              <li key={i}>{d}</li>
            ))}
          </ul>
        )}
      </div>
      {actions.length > 0 && (
        <div className="cp-actions">
          {actions.map((a) => (
            <button key={a.key} className="btn btn-small" onClick={() => onFix!(a.key)}>
              {a.label}
            </button>
          ))}
        </div>
      )}
    </li>
  );
}

/** The points by group; with `onFix`, points not in order get their "Montre-moi" and fix buttons. */
export function PointList({ items, onFix, keep }: { items: CheckPoint[]; onFix?: (key: string) => void; keep?: readonly string[] }) {
  return (
    <div className="cp-list">
      {groupPoints(items, keep).map((g) => (
        <section key={g.group} className="cp-group">
          <h3>{g.group}</h3>
          <ul>
            {g.items.map((p, i) => (
              <PointRow key={`${p.id}-${i}`} point={p} onFix={onFix} />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

/** The chips of the counts and the time of the check. */
export function SummaryLine({ result }: { result: ChecklistReply }) {
  return (
    <div className="cp-summary-line">
      {summaryChips(result).map((c) => (
        <span key={c.tone} className={`chip ${c.tone}`}>
          {c.text}
        </span>
      ))}
      <span className="muted small">{checkedAt(result)}</span>
    </div>
  );
}
