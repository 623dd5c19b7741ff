// The home page: a welcome, the three ways to start, the recent campaigns with their state, the
// scheduled sendings of the account and the ways to get help.
import { BookOpen, CalendarClock, ChevronRight, Cloud, FilePlusCorner, FolderOpen, Headset, LoaderCircle, Mail, Phone, TriangleAlert } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { apiScheduled, errorText, recentsList, recentsSummary, type ScheduledSending } from '../bridge';
import type { RecentFileSummary } from '../bridge/generated';
import { formatDate, formatDateTime } from '../dates';
import { pluralText, uiText } from '../text';
import { useQuery } from '../ui/useQuery';
import type { CreditSummary } from './credit';
import { type RecentEntry } from './flows';
import { SUPPORT_EMAIL, SUPPORT_PHONE, SUPPORT_SITE, helpHome, openLink } from './support';

export type RecentSummary = RecentFileSummary;

export interface EntryState {
  tag: string | null;
  dot: 'ko' | 'cloud' | 'info' | 'ok' | 'warn' | 'grey' | null;
  text: string;
}

/** The state line of a recent campaign, by the first rule that applies. */
export function entryState(e: RecentEntry, s: RecentSummary | undefined): EntryState {
  const opened = uiText('Ouverte le {date}', { date: formatDate(e.openedAt, 'medium') });
  if (!e.exists) return { tag: uiText('Introuvable'), dot: 'ko', text: uiText('Fichier déplacé ou supprimé') };
  if (e.cloud) return { tag: uiText('Cloud'), dot: 'cloud', text: opened };
  if (!s) return { tag: null, dot: null, text: opened };
  const who = pluralText(s.recipients, '{n} destinataire', '{n} destinataires');
  if (s.nextScheduled) return { tag: uiText('Planifiée'), dot: 'info', text: `${formatDateTime(s.nextScheduled, 'medium')} · ${who}` };
  if (s.lastSent) return { tag: uiText('Envoyée'), dot: 'ok', text: uiText('Le {date} · {who}', { date: formatDate(s.lastSent, 'medium'), who }) };
  if (s.recipients === 0)
    return {
      tag: uiText('À préparer'),
      dot: 'warn',
      text: uiText('Liste à importer · modifiée le {date}', { date: formatDate(s.modifiedAt ?? e.openedAt, 'medium') }),
    };
  if (s.hasMessage) return { tag: uiText('Brouillon'), dot: 'grey', text: uiText('Pas encore envoyée · {who}', { who }) };
  return { tag: uiText('À préparer'), dot: 'warn', text: uiText('Message à terminer · {who}', { who }) };
}

const stripExtension = (name: string) => name.replace(/\.ruvarivedo$/i, '');

export interface HomePageProps {
  technicalId: string;
  email: string;
  displayName: string | null;
  credit: CreditSummary | null;
  onNew(): void;
  onOpen(): void;
  onOpenCloud?(): void;
  onRecent(entry: RecentEntry): void;
  onAllRecents(): void;
  onScheduled?(): void;
}

function Tile({ icon, title, line, onClick }: { icon: ReactNode; title: string; line: string; onClick(): void }) {
  return (
    <button className="hp-tile" onClick={onClick}>
      {icon}
      <span>
        <b>{title}</b>
        <span className="muted small">{line}</span>
      </span>
    </button>
  );
}

export function HomePage(p: HomePageProps) {
  const [recents, setRecents] = useState<RecentEntry[] | null>(null);
  const [scheduled, setScheduled] = useState<ScheduledSending[] | null>(null);
  const [scheduledError, setScheduledError] = useState<string | null>(null);
  const who = String(p.technicalId);

  useQuery(() => recentsList(p.technicalId), who, {
    onAnswer: (list: RecentEntry[]) => setRecents((Array.isArray(list) ? list : []).slice(0, 6)),
    onFail: () => setRecents([]),
  });
  // Without summaries the entries show their opening date.
  const paths = (recents ?? []).filter((e) => !e.cloud && e.exists).map((e) => e.path);
  const found = useQuery<RecentSummary[]>(paths.length > 0 ? () => recentsSummary(paths) : null, JSON.stringify([who, paths])).data;
  const summaries = new Map((Array.isArray(found) ? found : []).map((s) => [s.path, s]));
  useQuery(apiScheduled, who, {
    onAnswer: (list) => setScheduled(list),
    onFail: (e) => {
      setScheduled([]);
      setScheduledError(errorText(e));
    },
  });

  const alerts = p.credit?.alerts ?? [];
  return (
    <div className="home">
      <div className="hp-head">
        <div>
          <h1>{uiText('Bienvenue !')}</h1>
          <div className="muted">
            {p.displayName
              ? uiText('Compte : {name} ({email})', { name: p.displayName, email: p.email })
              : uiText('Compte : {email}', { email: p.email })}
          </div>
        </div>
        {alerts.length > 0 && (
          <span className="hp-pill" title={alerts.map((a) => a.text).join('\n')}>
            <TriangleAlert size={14} />
            {alerts[0].text}
          </span>
        )}
      </div>
      <div className="hp-columns">
        <section className="hp-tiles" aria-label={uiText('Commencer')}>
          <h2>{uiText('Commencer')}</h2>
          <Tile
            icon={<FilePlusCorner size={18} className="ico-accent" />}
            title={uiText('Nouvelle campagne')}
            line={uiText("À partir d'un modèle ou d'une page blanche")}
            onClick={p.onNew}
          />
          <Tile
            icon={<FolderOpen size={18} className="ico-accent" />}
            title={uiText('Ouvrir une campagne…')}
            line={uiText("Sur cet ordinateur, y compris celles de l'ancienne version (.emailing)")}
            onClick={p.onOpen}
          />
          {p.onOpenCloud && (
            <Tile
              icon={<Cloud size={18} className="ico-accent" />}
              title={uiText('Ouvrir depuis le Cloud')}
              line={uiText('Les campagnes rangées sur votre compte')}
              onClick={p.onOpenCloud}
            />
          )}
        </section>
        <div className="hp-cards">
          <section className="card">
            <div className="card-head">
              <h2>{uiText('Reprendre où vous en étiez')}</h2>
              <button className="btn-link" onClick={p.onAllRecents}>
                {uiText('Toutes les campagnes récentes')}
              </button>
            </div>
            {recents === null ? (
              <div className="muted row-gap">
                <LoaderCircle size={14} className="spin" />
                {uiText('Chargement…')}
              </div>
            ) : recents.length === 0 ? (
              <p className="muted">{uiText('Vos campagnes récentes apparaîtront ici.')}</p>
            ) : (
              <ul className="hp-recents">
                {recents.map((e) => {
                  const st = entryState(e, e.cloud ? undefined : summaries.get(e.path));
                  return (
                    <li key={`${e.path}|${e.cloud?.name ?? ''}`}>
                      <button
                        className="hp-recent"
                        disabled={!e.exists}
                        title={e.cloud ? `${e.cloud.folder} › ${e.fileName}` : e.path}
                        onClick={() => p.onRecent(e)}
                      >
                        {e.cloud ? <Cloud size={16} className="ico-violet" /> : <Mail size={16} className="ico-accent" />}
                        <span className="hp-name">{stripExtension(e.fileName)}</span>
                        <span className="muted small hp-state">{st.text}</span>
                        {st.tag && (
                          <span className="chip">
                            <span className={`dot ${st.dot ?? ''}`} />
                            {st.tag}
                          </span>
                        )}
                        <ChevronRight size={14} className="hp-chevron" />
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
          <section className="card">
            <div className="card-head">
              <h2>{uiText('Envois planifiés')}</h2>
              {scheduled && scheduled.length > 0 && p.onScheduled && (
                <button className="btn-link" onClick={p.onScheduled}>
                  {scheduled.length > 4
                    ? uiText('Voir les {count} envois planifiés', { count: scheduled.length })
                    : uiText('Gérer les envois planifiés')}
                </button>
              )}
            </div>
            {scheduled === null ? (
              <div className="muted row-gap">
                <LoaderCircle size={14} className="spin" />
                {uiText('Chargement…')}
              </div>
            ) : scheduledError ? (
              <p className="muted small">{uiText('Envois planifiés non lus : {error}', { error: scheduledError })}</p>
            ) : scheduled.length === 0 ? (
              <p className="muted">{uiText('Aucun envoi planifié sur votre compte.')}</p>
            ) : (
              <ul className="hp-scheduled">
                {scheduled.slice(0, 4).map((s, i) => (
                  <li key={String(s.SendingId ?? i)}>
                    <CalendarClock size={16} className="ico-accent" />
                    <span>
                      <b>{s.Campaign || s.Subject}</b>
                      <span className="muted small">
                        {formatDateTime(s.ScheduledDateTime, 'medium')} · {pluralText(Number(s.NbMails) || 0, '{n} e-mail', '{n} e-mails')}
                      </span>
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      </div>
      <section className="hp-help">
        <h2>{uiText("Besoin d'aide ?")}</h2>
        <p className="muted">
          {uiText(
            "Nous sommes toujours à vos côtés : n'hésitez pas à nous appeler, à nous écrire ou à consulter les questions fréquentes.",
          )}
        </p>
        <div className="row-gap">
          <button className="btn" onClick={() => void openLink(`tel:${SUPPORT_PHONE.replace(/\s/g, '')}`)}>
            <Phone size={15} />
            {uiText('Nous appeler')} {SUPPORT_PHONE}
          </button>
          <button className="btn" onClick={() => void openLink(`mailto:${SUPPORT_EMAIL}`)}>
            <Mail size={15} />
            {uiText('Nous écrire')}
          </button>
          <button className="btn" onClick={() => void openLink(helpHome())}>
            <BookOpen size={15} />
            {uiText('Questions fréquentes')}
          </button>
          <button className="btn" onClick={() => void openLink(SUPPORT_SITE)}>
            <Headset size={15} />
            {uiText('Page du support')}
          </button>
        </div>
      </section>
    </div>
  );
}
