// The backstage ("Fichier"): the document actions, the recent campaigns and the account.
import { Cloud, FilePlusCorner, FolderOpen, House, LoaderCircle, LogOut, Mail, Power, Save, SaveAll, User, X } from 'lucide-react';
import { useState } from 'react';
import { errorText, recentsForget, recentsList } from '../bridge';
import { formatDateTime } from '../dates';
import { markText, richText, uiText } from '../text';
import { showError } from '../ui/notice';
import { useQuery } from '../ui/useQuery';
import type { DocInfo, RecentEntry } from './flows';

export interface BackstageProps {
  info: DocInfo | null;
  home: boolean;
  account: string;
  email: string;
  onClose(): void;
  onHome(): void;
  onNew(): void;
  onOpen(): void;
  onSave(saveAs: boolean): void;
  onSignOut(): void;
  onQuit(): void;
  onRecent(entry: RecentEntry): void;
}

/** Whether a recent entry is the campaign open now (same Cloud place, or same path). */
export function isOpenCampaign(entry: RecentEntry, info: DocInfo | null): boolean {
  if (!info) return false;
  if (entry.cloud) {
    const c = info.cloud;
    return !!c && c.folder === entry.cloud.folder && c.name === entry.cloud.name && c.account === entry.cloud.account;
  }
  return !!info.path && info.path === entry.path;
}

export function recentTooltip(entry: RecentEntry): string {
  if (entry.cloud) return `${entry.cloud.folder} › ${entry.cloud.name}`;
  return entry.exists ? entry.path : uiText('Fichier introuvable (déplacé ou supprimé)');
}

export function Backstage(p: BackstageProps) {
  const [entries, setEntries] = useState<RecentEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useQuery(() => recentsList(p.account), String(p.account), {
    onAnswer: (list: RecentEntry[]) => setEntries(Array.isArray(list) ? list : []),
    onFail: (e) => {
      setError(errorText(e));
      setEntries([]);
    },
  });

  const forget = async (entry: RecentEntry) => {
    try {
      await recentsForget(entry.path);
      setEntries((list) => (list ?? []).filter((e) => e !== entry));
    } catch (e) {
      showError(e);
    }
  };

  const item = (label: string, Icon: typeof Save | null, onClick: () => void, options: { disabled?: boolean; title?: string } = {}) => (
    <button className="bs-item" onClick={onClick} disabled={options.disabled} title={options.title}>
      {Icon && <Icon size={16} />}
      {uiText(label)}
    </button>
  );

  return (
    <div className="backstage" role="dialog" aria-label={uiText('Fichier')}>
      <aside className="bs-menu">
        {item(markText('← Retour'), null, p.onClose)}
        {item(markText('Accueil'), House, p.onHome, { title: uiText("Fermer la campagne et revenir à l'accueil") })}
        {item(markText('Nouveau'), FilePlusCorner, p.onNew)}
        {item(markText('Ouvrir…'), FolderOpen, p.onOpen)}
        {item(markText('Enregistrer'), Save, () => p.onSave(false), { disabled: p.home })}
        {item(markText('Enregistrer sous…'), SaveAll, () => p.onSave(true), { disabled: p.home })}
        <span className="spacer" />
        {item(markText('Se déconnecter'), LogOut, p.onSignOut)}
        {item(markText('Quitter'), Power, p.onQuit)}
      </aside>
      <main className="bs-content">
        <h2>{uiText('Campagnes récentes')}</h2>
        {entries === null ? (
          <div className="muted row-gap">
            <LoaderCircle size={14} className="spin" />
            {uiText('Chargement…')}
          </div>
        ) : (
          <>
            {error && <div className="alert">{error}</div>}
            {entries.length === 0 ? (
              <p className="muted">
                {richText(
                  'Aucune campagne récente. Les campagnes {extension} que vous ouvrez ou enregistrez, sur cet ordinateur ou dans le Cloud du compte, apparaîtront ici.',
                  { extension: <code>.ruvarivedo</code> },
                )}
              </p>
            ) : (
              <ul className="bs-recents">
                {entries.map((e) => {
                  const Icon = e.cloud ? Cloud : Mail;
                  const open = isOpenCampaign(e, p.info);
                  return (
                    <li key={`${e.path}|${e.cloud?.folder ?? ''}|${e.cloud?.name ?? ''}`} className={open ? 'current' : ''}>
                      <button
                        className="bs-recent"
                        disabled={!e.exists}
                        title={recentTooltip(e)}
                        aria-current={open ? 'true' : undefined}
                        onClick={() => p.onRecent(e)}
                      >
                        <Icon size={18} className={e.exists ? 'ico-accent' : 'ico-dim'} />
                        <span className="bs-names">
                          <b>{e.fileName}</b>
                          <span className="muted small">{e.exists ? e.folder : uiText('Introuvable')}</span>
                        </span>
                        <span className="muted small">{formatDateTime(e.openedAt)}</span>
                      </button>
                      <button className="icon-btn" title={uiText('Retirer de la liste')} aria-label={uiText('Retirer de la liste')} onClick={() => void forget(e)}>
                        <X size={14} />
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </>
        )}
        <h2>{uiText('Compte')}</h2>
        <div className="card bs-account">
          <User size={22} className="ico-accent" />
          <div>
            <b>{p.email}</b>
            <div className="muted small">{uiText('Compte {id}', { id: p.account })}</div>
          </div>
        </div>
      </main>
    </div>
  );
}
