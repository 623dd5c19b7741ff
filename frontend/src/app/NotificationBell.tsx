// The bell of the ribbon and its panel: the notices shown earlier, with their fix actions.
import { Bell, CircleAlert, Info, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { formatDateTime, formatTime, parisToday } from '../dates';
import { uiText, useLocale } from '../text';
import { notificationLabel, notificationText, type Notification } from './notifications';

export interface NotificationBellProps {
  list: Notification[];
  fileName: string | null;
  unread: number;
  onOpened(): void;
  onClear(): void;
  onAct(fix: string): void;
}

export const unreadLabel = (n: number) => (n > 99 ? '99+' : String(n));

export function NotificationBell(p: NotificationBellProps) {
  const [open, setOpen] = useState(false);
  useLocale(); // the kept notices are shown in the language chosen since
  const area = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (area.current && !area.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);
  const today = parisToday();
  return (
    <div className="bell" ref={area}>
      <button
        className="icon-btn"
        title={uiText('Notifications')}
        aria-label={uiText('Notifications')}
        onClick={() => {
          if (!open) p.onOpened();
          setOpen(!open);
        }}
      >
        <Bell size={15} />
        {p.unread > 0 && <span className="bell-count">{unreadLabel(p.unread)}</span>}
      </button>
      {open && (
        <div className="bell-panel" role="dialog" aria-label={uiText('Notifications')}>
          <div className="bell-head">
            <b>{uiText('Notifications')}</b>
            <span className="spacer" />
            {p.list.length > 0 && (
              <button className="btn-link small" onClick={p.onClear}>
                <Trash2 size={12} /> {uiText('Tout effacer')}
              </button>
            )}
            <button className="icon-btn" aria-label={uiText('Fermer')} onClick={() => setOpen(false)}>
              <X size={14} />
            </button>
          </div>
          {p.list.length === 0 ? (
            <p className="muted bell-empty">
              {uiText(
                "Aucune notification pour l'instant : les résultats des imports et des envois, et les erreurs, s'afficheront ici.",
              )}
            </p>
          ) : (
            <ul className="bell-list">
              {p.list.map((n) => {
                const when = parisToday(new Date(n.at)) === today ? formatTime(n.at) : formatDateTime(n.at);
                const offered = n.action && (!n.campaign || n.campaign === p.fileName);
                return (
                  <li key={n.id} className={n.level === 'error' ? 'error' : ''}>
                    {n.level === 'error' ? <CircleAlert size={15} className="ico-ko" /> : <Info size={15} className="ico-accent" />}
                    <div>
                      <div className="selectable bell-text">{notificationText(n)}</div>
                      <div className="muted small">
                        {when}
                        {n.campaign && ` · ${n.campaign}`}
                      </div>
                      {offered && n.action && (
                        <button
                          className="btn-link small"
                          onClick={() => {
                            setOpen(false);
                            p.onAct(n.action!.fix);
                          }}
                        >
                          {notificationLabel(n)}
                        </button>
                      )}
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
