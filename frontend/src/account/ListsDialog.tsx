// "Listes du compte": the account's unsubscribes, bounces and complaints as kept in the local copy,
// browsed in a virtual table of 200-row pages, searched, added to, removed from (a mass removal
// asks for the typed count and is backed up first), exported and reloaded from the server.
import { FileText, LoaderCircle, RefreshCw, Search } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import {
  errorText,
  listsAdd,
  listsEmails,
  listsExport,
  listsPage,
  listsProgress,
  listsRemove,
  listsSync,
  pickExportPath,
  pickImportFile,
  reveal,
} from '../bridge';
import type { ListEntry } from '../bridge/generated';

/** The answer of `lists_progress` while a list operation runs. */
export interface ListsProgress {
  phase: string;
  done: number;
  total: number;
  kind: string | null;
  caption: string | null;
  ratio: number | null;
}
import { shellPresent } from '../shell';
import { formatDate, formatDateTime } from '../dates';
import type { ListStatus } from '../app/listsSummary';
import { formatNumber, markText, pluralText, uiText } from '../text';
import { askUser, confirmCount, confirmDanger, DialogHeader } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { useQuery } from '../ui/useQuery';
import { showNotice } from '../ui/notice';

export type ListKind = 'unsub' | 'bounce' | 'complaint';

export const ROW_HEIGHT = 24;
export const PAGE_SIZE = 200;
export const OVERSCAN = 10;
const FIRST_VIEWPORT = 400;
const LOAD_DELAY_MS = 200;
export const MASS_REMOVAL = 10;
const OVERLAY_AFTER_MS = 300;
const POLL_MS = 250;
const EXAMPLE_DOMAIN = '*@exemple.fr';

export const KIND_LABELS: Record<ListKind, string> = {
  unsub: markText('Désabonnés'),
  bounce: markText('NPAI'),
  complaint: markText('Plaintes'),
};

const ORIGINS: Record<string, string> = {
  link: markText('Lien de désinscription'),
  global_link: markText('Lien de désinscription globale'),
  spam_complaint: markText('Plainte pour spam'),
  list_unsubscribe: markText('Bouton de la messagerie'),
  manual: markText('Ajout manuel'),
  hard: markText('Adresse inexistante ou refusée'),
  soft_to_hard: markText('Erreurs temporaires répétées'),
};

export function originLabel(code: string): string {
  return ORIGINS[code] ? uiText(ORIGINS[code]) : code;
}

function description(kind: ListKind): string {
  if (kind === 'unsub')
    return `${uiText(
      'Les personnes qui ne souhaitent plus recevoir de message de votre part. La liste est tenue automatiquement (lien de désinscription) ; vous pouvez y ajouter des adresses, ou un domaine entier',
    )} (${EXAMPLE_DOMAIN}).`;
  if (kind === 'bounce')
    return uiText("Les adresses en erreur : elles n'existent pas, ou plus. La liste est tenue automatiquement à partir des retours des messages envoyés.");
  return uiText(
    'Les personnes qui ont signalé un de vos messages comme indésirable (spam). Elles ne recevront plus vos envois ; seul le support Rovure peut les retirer.',
  );
}

function removalWarning(kind: ListKind): string {
  return kind === 'unsub'
    ? uiText(
        "Ne retirez une adresse des désabonnés que si la personne s'est réinscrite, et conservez impérativement une trace de cette réinscription (date, formulaire, consentement). Une plainte pour spam après un retrait de liste est grave : elle peut entraîner l'exclusion de la plateforme.",
      )
    : uiText(
        "Ne retirez une adresse des NPAI que si vous êtes certain qu'elle fonctionne à nouveau. Une adresse déjà signalée comme NPAI qui est à nouveau rejetée peut faire placer nos serveurs sur liste noire (blacklistage), et entraîner l'exclusion de la plateforme.",
      );
}

/** "jamais synchronisée", "à jour", "à jour il y a {min} min" or "à jour le {date}". */
export function syncAgeText(syncedAt: string | null, now = Date.now()): string {
  if (!syncedAt) return uiText('jamais synchronisée');
  const t = Date.parse(syncedAt);
  if (Number.isNaN(t)) return uiText('jamais synchronisée');
  const m = Math.round((now - t) / 60_000);
  if (m < 1) return uiText('à jour');
  if (m < 60) return uiText('à jour il y a {min} min', { min: formatNumber(m) });
  return uiText('à jour le {date}', { date: formatDateTime(syncedAt) });
}

/** The parts of a pasted text that are addresses or whole-domain patterns. */
export function recognisedCount(text: string): number {
  const address = /^[^@\s]+@[^@\s]*\.[^@\s]+$/;
  const domain = /^\*?[^@\s]*@[^@\s]+$/;
  return text.split(/[\s;,<>"']+/).filter((p) => p !== '' && (address.test(p) || domain.test(p))).length;
}

/** More than ten entries, or the whole list (its count, 0 when unknown). */
export function isMassRemoval(n: number, listCount: number | null): boolean {
  return n > MASS_REMOVAL || n >= (listCount ?? 0);
}

/** The rows to draw around the scroll position, overscan included. */
export function visibleWindow(scrollTop: number, viewport: number, total: number): { first: number; end: number } {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(total, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  return { first, end };
}

/** The text of the progress overlay and its count line; ratio null for an indeterminate bar. */
export function progressView(p: ListsProgress | null, busy: string) {
  let ratio: number | null = null;
  if (p && p.phase !== 'sync' && p.total > 0) ratio = p.done / p.total;
  else if (p && p.phase === 'sync' && typeof p.ratio === 'number') ratio = p.ratio;
  const pct = ratio === null ? null : Math.min(100, Math.round(ratio * 100));
  let text = busy;
  if (p) {
    if (p.phase === 'sync') {
      text = p.kind
        ? uiText('Mise à jour de la copie locale : {list}', {
            list: uiText(KIND_LABELS[p.kind as ListKind] ?? p.kind) + (p.caption ? ` (${p.caption})` : ''),
          })
        : uiText('Mise à jour de la copie locale…');
    } else {
      const phases: Record<string, string> = {
        add: markText('Ajout des adresses sur le serveur…'),
        remove: markText('Retrait des adresses sur le serveur…'),
        backup: markText('Copie de sauvegarde des entrées retirées…'),
        export: markText('Export de la liste…'),
      };
      if (phases[p.phase]) text = uiText(phases[p.phase]);
    }
  }
  const determinate = !!p && p.phase !== 'sync' && p.total > 0;
  let count: string | null = null;
  if (p && (determinate || p.phase === 'sync')) {
    count = determinate
      ? uiText('{done} / {total} adresses', { done: formatNumber(p.done), total: formatNumber(p.total) })
      : pluralText(p.done, '{n} adresse reçue', '{n} adresses reçues', { n: formatNumber(p.done) });
    if (pct !== null) count += ` ${uiText('{pct} %', { pct: formatNumber(pct) })}`;
  }
  const note =
    p && ['add', 'remove', 'backup'].includes(p.phase)
      ? uiText("La liste est en cours de modification sur le serveur : l'opération ne peut pas être interrompue, patientez jusqu'à la fin.")
      : null;
  return { text, ratio, pct, count, note };
}

function ProgressOverlay({ busy }: { busy: string }) {
  const [shown, setShown] = useState(false);
  const [progress, setProgress] = useState<ListsProgress | null>(null);
  useEffect(() => {
    const show = setTimeout(() => setShown(true), OVERLAY_AFTER_MS);
    return () => clearTimeout(show);
  }, []);
  // A failed answer counts as none.
  useQuery(listsProgress, 'progress', { every: POLL_MS, onAnswer: (p) => p && setProgress(p as ListsProgress) });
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

function AddDialog(p: { kind: ListKind; busy: boolean; onSubmit(entry: { text?: string; file?: string }): void; onClose(): void }) {
  const [text, setText] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  const n = recognisedCount(text);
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

export interface ListsDialogProps {
  account: string;
  kind: ListKind;
  /** The campaign's tracking account, or null. */
  tracking: string | null;
  status: ListStatus[] | null;
  onStatus(status: ListStatus[]): void;
  /** After a change: the shell checks the lists again and applies them to the campaign. */
  onChanged(): void;
  onClose(): void;
}

export function ListsDialog(p: ListsDialogProps) {
  const [kind, setKind] = useState<ListKind>(p.kind);
  const unsubLists = useMemo(() => (p.status ?? []).filter((s) => s.kind === 'unsub' && s.tracking), [p.status]);
  const [chosen, setChosen] = useState<string | null>(() => {
    const own = p.tracking?.toLowerCase();
    const match = unsubLists.find((s) => own && s.tracking!.toLowerCase() === own);
    return match ? match.tracking : p.tracking;
  });
  const trackingUsed = kind === 'unsub' ? chosen ?? unsubLists[0]?.tracking ?? null : null;
  const current = (p.status ?? []).find((s) => s.kind === kind && (kind !== 'unsub' || !trackingUsed || s.tracking === trackingUsed)) ?? null;
  const editable = kind !== 'complaint';
  const [search, setSearch] = useState('');
  const [total, setTotal] = useState(0);
  const [rows, setRows] = useState<Map<number, ListEntry>>(() => new Map());
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(FIRST_VIEWPORT);
  const [busy, setBusy] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [reload, setReload] = useState(0);
  const asked = useRef<Set<number>>(new Set());
  const body = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);

  // The first page, 200 ms after the list or the search last changed; the later pages are kept
  // only while the key they were asked for holds.
  const listKey = JSON.stringify([p.account, kind, trackingUsed, search, reload]);
  const shownKey = useRef(listKey);
  shownKey.current = listKey;
  useQuery(
    () => {
      asked.current = new Set([0]);
      return listsPage(p.account, kind, trackingUsed, search, 0, PAGE_SIZE);
    },
    listKey,
    {
      delay: LOAD_DELAY_MS,
      onAnswer: (r) => {
        const next = new Map<number, ListEntry>();
        r.rows.forEach((e, i) => next.set(i, e));
        setTotal(r.total);
        setRows(next);
        setSelection(new Set());
        setAnchor(null);
        if (body.current) body.current.scrollTop = 0;
        setScrollTop(0);
      },
      onFail: (e) => showNotice(errorText(e), true, { level: 'error' }),
    },
  );

  useEffect(() => {
    const el = body.current;
    if (!el) return;
    const measure = () => setViewport(el.clientHeight || FIRST_VIEWPORT);
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const { first, end } = visibleWindow(scrollTop, viewport, total);
  // The pages of the window's first and last rows, when not asked yet.
  useEffect(() => {
    const gen = listKey;
    for (const page of new Set([Math.floor(first / PAGE_SIZE), Math.floor(Math.max(first, end - 1) / PAGE_SIZE)])) {
      if (page * PAGE_SIZE >= total || rows.has(page * PAGE_SIZE) || asked.current.has(page)) continue;
      asked.current.add(page);
      listsPage(p.account, kind, trackingUsed, search, page * PAGE_SIZE, PAGE_SIZE)
        .then((r) => {
          if (gen !== shownKey.current) return;
          setRows((old) => {
            const next = new Map(old);
            r.rows.forEach((e, i) => next.set(page * PAGE_SIZE + i, e));
            return next;
          });
        })
        .catch((e) => showNotice(errorText(e), true, { level: 'error' }));
    }
  }, [first, end, total, rows, p.account, kind, trackingUsed, search]);

  const runBusy = async <T,>(label: string, action: () => Promise<T>): Promise<T | undefined> => {
    setBusy(label);
    try {
      return await action();
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
      return undefined;
    } finally {
      setBusy(null);
    }
  };

  const afterChange = (status: ListStatus[]) => {
    p.onStatus(status);
    setReload((r) => r + 1);
    p.onChanged();
  };

  const kindName = uiText(KIND_LABELS[kind]);
  const selectAll = async () => {
    if (busy || total === 0) return;
    try {
      const all = await listsEmails(p.account, kind, trackingUsed, search);
      setSelection(new Set(all));
      setAnchor(null);
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    }
  };

  const removeSelection = async () => {
    if (!editable || busy || selection.size === 0) return;
    const n = selection.size;
    const mass = isMassRemoval(n, current?.count ?? 0);
    const warning = removalWarning(kind);
    const ok = mass
      ? await confirmCount({
          title: uiText('Retrait massif'),
          text: [
            pluralText(
              n,
              'Vous allez retirer {n} entrée. Ce retrait est définitif : une entrée réajoutée revient en « Ajout manuel », sans sa date ni son origine.',
              'Vous allez retirer {n} entrées. Ce retrait est définitif : une entrée réajoutée revient en « Ajout manuel », sans sa date ni son origine.',
              { n: formatNumber(n) },
            ),
            uiText('Une copie de ces entrées est enregistrée sur cet ordinateur avant le retrait.'),
          ],
          label: uiText("Pour confirmer, tapez le nombre d'entrées : {n}", { n: String(n) }),
          count: n,
          action: uiText('Retirer définitivement'),
          alert: warning,
        })
      : await confirmDanger(
          kind === 'unsub'
            ? pluralText(n, 'Retirer cette adresse des désabonnés ?', 'Retirer {n} adresses des désabonnés ?', { n: formatNumber(n) })
            : pluralText(n, 'Retirer cette adresse des NPAI ?', 'Retirer {n} adresses des NPAI ?', { n: formatNumber(n) }),
          uiText('La liste est mise à jour sur le serveur.'),
          uiText('Retirer'),
          warning,
        );
    if (!ok) return;
    const r = await runBusy(uiText('Retrait…'), () => listsRemove(p.account, kind, trackingUsed, [...selection], mass ? n : null));
    if (!r) return;
    afterChange(r.status as ListStatus[]);
    const done =
      kind === 'unsub'
        ? pluralText(r.count, '{n} adresse retirée des désabonnés.', '{n} adresses retirées des désabonnés.', { n: formatNumber(r.count) })
        : pluralText(r.count, '{n} adresse retirée des NPAI.', '{n} adresses retirées des NPAI.', { n: formatNumber(r.count) });
    if (!r.backup) {
      showNotice(done);
      return;
    }
    const inApp = shellPresent();
    const answer = await askUser({
      title: uiText('Retrait effectué'),
      text: `${done}\n\n${uiText('Copie des entrées retirées : {path}', { path: r.backup })}`,
      buttons: inApp
        ? [
            { id: 'show', label: uiText('Afficher la copie'), primary: true },
            { id: 'close', label: uiText('Fermer') },
          ]
        : [{ id: 'close', label: uiText('Fermer'), primary: true }],
    });
    if (answer === 'show') {
      try {
        await reveal(r.backup);
      } catch (e) {
        showNotice(errorText(e), true, { level: 'error' });
      }
    }
  };

  const submitAdd = async (entry: { text?: string; file?: string }) => {
    const r = await runBusy(uiText('Ajout…'), () => listsAdd(p.account, kind, trackingUsed, entry));
    if (!r) return;
    setAdding(false);
    afterChange(r.status as ListStatus[]);
    showNotice(
      kind === 'unsub'
        ? pluralText(r.count, '{n} adresse ajoutée aux désabonnés.', '{n} adresses ajoutées aux désabonnés.', { n: formatNumber(r.count) })
        : pluralText(r.count, '{n} adresse ajoutée aux NPAI.', '{n} adresses ajoutées aux NPAI.', { n: formatNumber(r.count) }),
    );
  };

  const exportList = async () => {
    const path = await pickExportPath('csv', kindName);
    if (!path) return;
    const r = await runBusy(uiText('Export…'), () => listsExport(p.account, kind, trackingUsed, path));
    if (r) showNotice(pluralText(r.rows, '{n} adresse exportée.', '{n} adresses exportées.', { n: formatNumber(r.rows) }));
  };

  const refresh = async () => {
    const r = await runBusy(uiText('Actualisation…'), () => listsSync(p.account, true, true));
    if (!r) return;
    afterChange(r.status as ListStatus[]);
  };

  // Keys of the dialog, not while typing in a field and not under the add dialog.
  const keys = useRef<(e: KeyboardEvent) => void>(() => {});
  keys.current = (e: KeyboardEvent) => {
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key.toLowerCase();
    if (adding) return;
    if (mod && k === 'f') {
      e.preventDefault();
      searchField.current?.focus();
      return;
    }
    const typing = e.target instanceof HTMLElement && e.target.closest('input, textarea, select, [contenteditable="true"]');
    if (typing || document.querySelector('.backdrop-host')) return;
    if (mod && k === 'a') {
      e.preventDefault();
      void selectAll();
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      void removeSelection();
    } else if (e.key === 'F2' && editable && !busy) {
      e.preventDefault();
      setAdding(true);
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const onRowDown = (e: ReactMouseEvent, index: number) => {
    const entry = rows.get(index);
    if (!entry) return;
    if (e.shiftKey && anchor !== null) {
      const next = new Set(selection);
      for (let i = Math.min(anchor, index); i <= Math.max(anchor, index); i++) {
        const r = rows.get(i);
        if (r) next.add(r.email);
      }
      setSelection(next);
    } else if (e.ctrlKey || e.metaKey) {
      const next = new Set(selection);
      if (next.has(entry.email)) next.delete(entry.email);
      else next.add(entry.email);
      setSelection(next);
      setAnchor(index);
    } else {
      setSelection(new Set([entry.email]));
      setAnchor(index);
    }
  };

  const complaint = kind === 'complaint';
  const cells = (e: ListEntry | undefined) => {
    if (!e) return null;
    if (complaint) {
      const info = (e.info ?? {}) as Record<string, unknown>;
      const subject = info.subject == null ? '' : String(info.subject);
      return (
        <>
          <td className="lc-date">{info.complaintDate ? formatDate(String(info.complaintDate)) : ''}</td>
          <td className="lc-from">{info.fromMail == null ? '' : String(info.fromMail)}</td>
          <td className="lc-subject" title={subject}>
            {subject}
          </td>
          <td className="lc-operator">{info.operator == null ? '' : String(info.operator)}</td>
        </>
      );
    }
    const old = uiText("Entrée ajoutée avant l'enregistrement de la date et de l'origine.");
    const origin = e.origin ? originLabel(e.origin) : null;
    return (
      <>
        <td className="lc-date" title={e.addedAt ? formatDateTime(e.addedAt, 'medium') : old}>
          {e.addedAt ? formatDate(e.addedAt) : '–'}
        </td>
        <td className={`lc-origin${kind === 'bounce' ? ' wide' : ''}`} title={[origin ?? old, e.reason].filter(Boolean).join('\n')}>
          {origin ?? <span className="muted">{uiText('Ajout ancien')}</span>}
          {e.reason && <span className="small muted"> {e.reason}</span>}
        </td>
      </>
    );
  };

  const columns = complaint ? 6 : 4;
  const drawn: number[] = [];
  for (let i = first; i < end; i++) drawn.push(i);
  const tabCount = (k: ListKind) => {
    const all = (p.status ?? []).filter((s) => s.kind === k);
    if (all.length === 0) return null;
    const s = k === 'unsub' ? all.find((x) => x.tracking === trackingUsed) ?? all[0] : all[0];
    return s.count;
  };
  const footer: string[] = [
    search
      ? pluralText(total, '{n} élément trouvé', '{n} éléments trouvés', { n: formatNumber(total) })
      : pluralText(total, '{n} élément', '{n} éléments', { n: formatNumber(total) }),
  ];
  if (selection.size > 0) footer.push(pluralText(selection.size, '{n} sélectionné', '{n} sélectionnés', { n: formatNumber(selection.size) }));
  footer.push(syncAgeText(current?.syncedAt ?? null));
  const title = uiText('Listes du compte');
  const empty =
    total === 0
      ? search
        ? uiText('Aucune adresse ne contient « {search} ».', { search })
        : current?.syncedAt
          ? uiText('Liste vide.')
          : uiText('Liste pas encore synchronisée.')
      : null;

  return (
    <Modal
      className="lists-dialog"
      label={title}
      onEscape={busy ? null : () => (selection.size > 0 ? setSelection(new Set()) : p.onClose())}
      outside={
        <>
          {adding && <AddDialog kind={kind} busy={!!busy} onSubmit={(entry) => void submitAdd(entry)} onClose={() => setAdding(false)} />}
          {busy && <ProgressOverlay busy={busy} />}
        </>
      }
    >
      <div className="dialog-head">
        <span>{title}</span>
        <button className="btn btn-small" disabled={!!busy} onClick={p.onClose}>
          {uiText('Fermer')}
        </button>
      </div>
      <div className="lists-tabs" role="tablist">
        {(['unsub', 'bounce', 'complaint'] as ListKind[]).map((k) => {
          const n = tabCount(k);
          return (
            <button key={k} role="tab" aria-selected={k === kind} className={`lists-tab${k === kind ? ' on' : ''}`} onClick={() => setKind(k)}>
              {uiText(KIND_LABELS[k])}
              {n !== null && <small> ({formatNumber(n)})</small>}
            </button>
          );
        })}
      </div>
      <div className="lists-main">
        {kind === 'unsub' && unsubLists.length > 1 && (
          <label className="acc-form">
            {uiText('Liste des désabonnés :')}
            <select value={trackingUsed ?? ''} onChange={(e) => setChosen(e.target.value)}>
              {unsubLists.map((s) => {
                const name = s.caption || s.tracking!;
                const own = p.tracking !== null && s.tracking!.toLowerCase() === p.tracking.toLowerCase();
                return (
                  <option key={s.tracking!} value={s.tracking!}>
                    {own
                      ? uiText('{name} ({n}), celle de cette campagne', { name, n: formatNumber(s.count) })
                      : `${name} (${formatNumber(s.count)})`}
                  </option>
                );
              })}
            </select>
          </label>
        )}
        <p className="small muted lists-desc">{description(kind)}</p>
        <div className="lists-toolbar">
          <button
            className="btn"
            disabled={!editable || !!busy}
            title={editable ? uiText('Ajouter des adresses (F2)') : uiText('Seul le support peut modifier cette liste')}
            onClick={() => setAdding(true)}
          >
            {uiText('Ajouter…')}
          </button>
          <button
            className="btn"
            disabled={!editable || selection.size === 0 || !!busy}
            title={uiText('Retirer la sélection (Suppr.)')}
            onClick={() => void removeSelection()}
          >
            {selection.size > 0 ? uiText('Retirer ({n})', { n: formatNumber(selection.size) }) : uiText('Retirer')}
          </button>
          <span className="sep" />
          <span className="lists-search">
            <Search size={14} className="ico-dim" />
            <input
              ref={searchField}
              value={search}
              spellCheck={false}
              placeholder={uiText('Rechercher une adresse (Ctrl+F)')}
              onChange={(e) => setSearch(e.target.value)}
            />
          </span>
          <span className="spacer" />
          <button className="btn" disabled={total === 0 || !!busy} onClick={() => void exportList()}>
            {uiText('Exporter…')}
          </button>
          <button className="btn" disabled={!!busy} title={uiText('Relire la liste sur le serveur')} onClick={() => void refresh()}>
            <RefreshCw size={14} className={busy === uiText('Actualisation…') ? 'spin' : undefined} /> {uiText('Actualiser')}
          </button>
        </div>
        <div className="lists-table" ref={body} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
          <table className="acc-table">
            <thead>
              <tr>
                <th className="lc-pos">#</th>
                <th className="lc-email">{uiText('Adresse')}</th>
                {complaint ? (
                  <>
                    <th className="lc-date">{uiText('Plainte le')}</th>
                    <th className="lc-from">{uiText('Expéditeur')}</th>
                    <th className="lc-subject">{uiText('Sujet')}</th>
                    <th className="lc-operator">{uiText('Opérateur')}</th>
                  </>
                ) : (
                  <>
                    <th className="lc-date">{uiText('Ajouté le')}</th>
                    <th className={`lc-origin${kind === 'bounce' ? ' wide' : ''}`}>{uiText('Origine')}</th>
                  </>
                )}
              </tr>
            </thead>
            <tbody>
              {first > 0 && (
                <tr aria-hidden="true" style={{ height: first * ROW_HEIGHT }}>
                  <td colSpan={columns} />
                </tr>
              )}
              {drawn.map((i) => {
                const e = rows.get(i);
                return (
                  <tr
                    key={i}
                    className={e && selection.has(e.email) ? 'selected' : undefined}
                    style={{ height: ROW_HEIGHT }}
                    onMouseDown={(ev) => onRowDown(ev, i)}
                  >
                    <td className="lc-pos muted">{formatNumber(i + 1)}</td>
                    <td className="lc-email">{e?.email ?? ''}</td>
                    {cells(e)}
                  </tr>
                );
              })}
              {end < total && (
                <tr aria-hidden="true" style={{ height: (total - end) * ROW_HEIGHT }}>
                  <td colSpan={columns} />
                </tr>
              )}
            </tbody>
          </table>
          {empty && <div className="lists-empty muted">{empty}</div>}
        </div>
      </div>
      <div className="dialog-foot">
        <span className="small">
          {footer.join(' · ')}
          {current?.error && (
            <span className="ko">
              {' · '}
              {uiText('dernière synchronisation en erreur : {error}', { error: current.error })}
            </span>
          )}
        </span>
        <span className="spacer" />
        {busy && (
          <span className="sb-busy">
            <LoaderCircle size={13} className="spin" /> {busy}
          </span>
        )}
        <button className="btn" disabled={!!busy} onClick={p.onClose}>
          {uiText('Fermer')}
        </button>
      </div>
    </Modal>
  );
}

