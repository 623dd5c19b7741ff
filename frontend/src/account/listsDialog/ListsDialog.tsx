// "Listes du compte": the account's unsubscribes, bounces and complaints as kept in the local copy,
// browsed in a virtual table of 200-row pages, searched, added to, removed from (a mass removal
// asks for the typed count and is backed up first), exported and reloaded from the server.
import { LoaderCircle } from 'lucide-react';
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { errorText, listsAdd, listsEmails, listsExport, listsPage, listsRemove, listsSync, pickExportPath, reveal } from '../../bridge';
import { shellPresent } from '../../shell';
import type { ListStatus } from '../../app/listsSummary';
import { formatNumber, pluralText, uiText } from '../../text';
import { DialogHeader, askUser, confirmCount, confirmDanger } from '../../ui/dialogs';
import { Modal } from '../../ui/Modal';
import { useQuery } from '../../ui/useQuery';
import { showNotice } from '../../ui/notice';
import { AddDialog } from './AddDialog';
import {
  FIRST_VIEWPORT,
  KIND_LABELS,
  LOAD_DELAY_MS,
  PAGE_SIZE,
  description,
  isMassRemoval,
  removalWarning,
  syncAgeText,
  visibleWindow,
  type ListKind,
} from './lists';
import { ListsTable } from './ListsTable';
import { initialLists, reduceLists } from './listsState';
import { ListsToolbar } from './ListsToolbar';
import { ProgressOverlay } from './ProgressOverlay';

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
  const unsubLists = useMemo(() => (p.status ?? []).filter((s) => s.kind === 'unsub' && s.tracking), [p.status]);
  const [state, dispatch] = useReducer(reduceLists, null, () => {
    const own = p.tracking?.toLowerCase();
    const match = unsubLists.find((s) => own && s.tracking!.toLowerCase() === own);
    return initialLists(p.kind, match ? match.tracking : p.tracking);
  });
  const { kind, chosen, search, total, rows, selection, scrollTop, viewport, busy, adding, reload } = state;
  const trackingUsed = kind === 'unsub' ? chosen ?? unsubLists[0]?.tracking ?? null : null;
  const current = (p.status ?? []).find((s) => s.kind === kind && (kind !== 'unsub' || !trackingUsed || s.tracking === trackingUsed)) ?? null;
  const editable = kind !== 'complaint';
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
        dispatch({ type: 'firstPageRead', total: r.total, rows: r.rows });
        if (body.current) body.current.scrollTop = 0;
      },
      onFail: (e) => showNotice(errorText(e), true, { level: 'error' }),
    },
  );

  useEffect(() => {
    const el = body.current;
    if (!el) return;
    const measure = () => dispatch({ type: 'measured', viewport: el.clientHeight || FIRST_VIEWPORT });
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
          dispatch({ type: 'pageRead', start: page * PAGE_SIZE, rows: r.rows });
        })
        .catch((e) => showNotice(errorText(e), true, { level: 'error' }));
    }
  }, [listKey, first, end, total, rows, p.account, kind, trackingUsed, search]);

  const runBusy = async <T,>(label: string, action: () => Promise<T>): Promise<T | undefined> => {
    dispatch({ type: 'busy', label });
    try {
      return await action();
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
      return undefined;
    } finally {
      dispatch({ type: 'busy', label: null });
    }
  };

  const afterChange = (status: ListStatus[]) => {
    p.onStatus(status);
    dispatch({ type: 'changed' });
    p.onChanged();
  };

  const kindName = uiText(KIND_LABELS[kind]);
  const selectAll = async () => {
    if (busy || total === 0) return;
    try {
      dispatch({ type: 'allSelected', emails: await listsEmails(p.account, kind, trackingUsed, search) });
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
    afterChange(r.status);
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
    dispatch({ type: 'addShown', open: false });
    afterChange(r.status);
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
    afterChange(r.status);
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
      dispatch({ type: 'addShown', open: true });
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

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
      onEscape={busy ? null : () => (selection.size > 0 ? dispatch({ type: 'selectionCleared' }) : p.onClose())}
      outside={
        <>
          {adding && <AddDialog kind={kind} busy={!!busy} onSubmit={(entry) => void submitAdd(entry)} onClose={() => dispatch({ type: 'addShown', open: false })} />}
          {busy && <ProgressOverlay busy={busy} />}
        </>
      }
    >
      <DialogHeader title={title} onClose={busy ? undefined : p.onClose} />
      <div className="lists-tabs" role="tablist">
        {(['unsub', 'bounce', 'complaint'] as ListKind[]).map((k) => {
          const n = tabCount(k);
          return (
            <button key={k} role="tab" aria-selected={k === kind} className={`lists-tab${k === kind ? ' on' : ''}`} onClick={() => dispatch({ type: 'kindChosen', kind: k })}>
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
            <select value={trackingUsed ?? ''} onChange={(e) => dispatch({ type: 'trackingChosen', tracking: e.target.value })}>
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
        <ListsToolbar
          editable={editable}
          busy={busy}
          selected={selection.size}
          search={search}
          total={total}
          searchField={searchField}
          dispatch={dispatch}
          onRemove={() => void removeSelection()}
          onExport={() => void exportList()}
          onRefresh={() => void refresh()}
        />
        <ListsTable kind={kind} rows={rows} selection={selection} total={total} first={first} end={end} empty={empty} body={body} dispatch={dispatch} />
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

