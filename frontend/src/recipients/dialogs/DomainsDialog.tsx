// The domains of the recipients' addresses: counts, operators, proposed corrections and DNS
// checks; shows the recipients of chosen domains, renames (corrects) and deletes domains.
import { Check, LoaderCircle, TriangleAlert, X } from 'lucide-react';
import { Fragment, useMemo, useRef, useState, type MouseEvent } from 'react';
import { domainsCheck, domainsDelete, domainsList, domainsRename, errorText } from '../../bridge';
import { formatNumber, markText, pluralText, uiText } from '../../text';
import { confirmDanger, promptText } from '../../ui/dialogs';
import { Modal } from '../../ui/Modal';
import { showNotice } from '../../ui/notice';
import { useQuery } from '../../ui/useQuery';
import type { ToolContext } from '../tools';
import { fullFinder } from '../finder';
import { DialogHead } from './ToolDialog';
import {
  groupKey,
  pickLine,
  shownLines,
  type DomainStat,
  type Grouping,
  readMailStatuses,
  type MailStatus,
  type Picking,
} from './domainLines';

const STATUS: Record<MailStatus, { label: string; tone: string; ok: boolean }> = {
  ok: { label: markText('Valide'), tone: 'ok', ok: true },
  no_mail: { label: markText('Ne reçoit pas de courrier'), tone: 'warn', ok: false },
  unknown: { label: markText('Domaine inexistant'), tone: 'ko', ok: false },
  error: { label: markText('Pas de réponse'), tone: 'muted', ok: false },
};

const GROUPINGS: { key: Grouping; label: string }[] = [
  { key: 'none', label: markText('aucun regroupement') },
  { key: 'ext', label: markText('type (.fr, .com…)') },
  { key: 'operator', label: markText('opérateur (Orange, Gmail…)') },
];

function groupTitle(line: DomainStat, grouping: Grouping): string {
  if (grouping === 'ext') return line.ext ? `.${line.ext}` : uiText('Sans extension');
  return line.operator ?? uiText('Autres domaines');
}

const domainsText = (n: number) => pluralText(n, '{n} domaine', '{n} domaines');

export function DomainsDialog({ ctx }: { ctx: ToolContext }) {
  const [lines, setLines] = useState<DomainStat[] | null>(null);
  const [picking, setPicking] = useState<Picking>({ selected: new Set(), anchor: null });
  const [grouping, setGrouping] = useState<Grouping>('none');
  const [search, setSearch] = useState('');
  const [dns, setDns] = useState<Record<string, MailStatus> | null>(null);
  const [onlyToCheck, setOnlyToCheck] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const running = useRef(false);

  useQuery(domainsList, 'domains', {
    onAnswer: (list) => setLines(list),
    onFail: (e) => showNotice(errorText(e), true, { level: 'error' }),
  });

  const shown = useMemo(
    () => (lines ? shownLines(lines, { search, onlyToCheck, dns }, grouping) : []),
    [lines, search, onlyToCheck, dns, grouping],
  );
  // Actions use the selected lines that are shown, in shown order.
  const chosen = shown.filter((l) => picking.selected.has(l.domain));
  const addresses = chosen.reduce((sum, l) => sum + l.count, 0);

  // One action at a time, under its label; a failure is a long notice.
  const work = async (label: string, action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(label);
    try {
      await action();
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const showRecipients = (domains: string[]) => {
    ctx.close();
    ctx.setFinder({ ...fullFinder(ctx.info.view.finder), domains });
  };

  const rename = (to: string) =>
    work(uiText('Renommage…'), async () => {
      const r = (await domainsRename(
        chosen.map((l) => l.domain),
        to,
      ));
      ctx.applyInfo(r.info);
      setLines(r.domains);
      const renamed = to.trim().toLowerCase();
      setPicking({ selected: new Set([renamed]), anchor: null });
      showNotice(pluralText(r.changed, '{n} adresse passée en @{domain}.', '{n} adresses passées en @{domain}.', { domain: renamed }));
    });

  const askRename = async () => {
    if (chosen.length === 0) return;
    const first = chosen[0];
    const title =
      chosen.length > 1
        ? uiText('Renommer {n} domaines', { n: formatNumber(chosen.length) })
        : uiText('Renommer « {domain} »', { domain: first.domain });
    const entry = await promptText(title, uiText('Nouveau nom de domaine :'), first.suggestion ?? first.domain);
    if (!entry) return;
    if (chosen.length === 1 && entry.trim().toLowerCase() === first.domain) return;
    await rename(entry);
  };

  const askDelete = async () => {
    if (chosen.length === 0) return;
    const text =
      chosen.length > 1
        ? uiText('Supprimer les {n} adresses des {count} domaines sélectionnés ?', {
            n: formatNumber(addresses),
            count: formatNumber(chosen.length),
          })
        : pluralText(addresses, "Supprimer l'adresse du domaine « {domain} » ?", 'Supprimer les {n} adresses du domaine « {domain} » ?', {
            domain: chosen[0].domain || uiText('(vide)'),
          });
    // The deletion is one undo step of the list: nothing here says it is final.
    if (!(await confirmDanger(uiText('Supprimer des domaines'), text, uiText('Supprimer')))) return;
    await work(uiText('Suppression…'), async () => {
      const r = await domainsDelete(chosen.map((l) => l.domain));
      ctx.applyInfo(r.info);
      setLines(r.domains);
      setPicking({ selected: new Set(), anchor: null });
      showNotice(pluralText(r.removed, '{n} adresse supprimée.', '{n} adresses supprimées.'));
    });
  };

  const check = () =>
    work(uiText('Vérification des domaines…'), async () => {
      const results = readMailStatuses(await domainsCheck());
      setDns(results);
      const problems = Object.values(results).filter((s) => s !== 'ok').length;
      setOnlyToCheck(problems > 0);
      showNotice(
        problems > 0
          ? pluralText(problems, '{n} domaine à vérifier : il est affiché seul.', '{n} domaines à vérifier : ils sont affichés seuls.')
          : uiText('Tous les domaines peuvent recevoir du courrier.'),
        true,
      );
    });

  const onLineDown = (e: MouseEvent, index: number) => {
    if (e.button !== 0) return;
    if (e.shiftKey) e.preventDefault(); // no text selection across lines
    setPicking(pickLine(shown, picking, index, { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey }));
  };

  let status: string;
  if (chosen.length > 0)
    status = uiText('{domains} ; {selected}, {addresses}', {
      domains: domainsText(shown.length),
      selected: pluralText(chosen.length, '{n} sélectionné', '{n} sélectionnés'),
      addresses: pluralText(addresses, '{n} adresse', '{n} adresses'),
    });
  else if (shown.length > 0)
    status = uiText(
      '{domains} ; double-cliquez sur un domaine pour afficher ses destinataires (Ctrl ou Maj pour en choisir plusieurs)',
      { domains: domainsText(shown.length) },
    );
  else status = domainsText(shown.length);

  const one = chosen.length === 1 ? chosen[0] : null;
  const idle = busy === null;
  const title = uiText('Domaines des destinataires');
  return (
    <Modal className="domains-dialog" label={uiText('Domaines')} onEscape={busy ? null : ctx.close}>
      <DialogHead title={title} onClose={ctx.close} disabled={!idle} />
      <div className="domains-bar">
        <input
          className="domains-search"
          placeholder={uiText('rechercher un domaine…')}
          spellCheck={false}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <label className="radio">
          <span>{uiText('Regrouper par')}</span>
          <select value={grouping} onChange={(e) => setGrouping(e.target.value as Grouping)}>
            {GROUPINGS.map((g) => (
              <option key={g.key} value={g.key}>
                {uiText(g.label)}
              </option>
            ))}
          </select>
        </label>
        <label className="radio">
          <input type="checkbox" checked={onlyToCheck} onChange={(e) => setOnlyToCheck(e.target.checked)} />
          <span>{uiText('Seulement les domaines à vérifier')}</span>
        </label>
        <button
          className="btn domains-check"
          title={uiText('Vérifier que chaque domaine peut recevoir du courrier (DNS)')}
          disabled={!idle || !lines || lines.length === 0}
          onClick={() => void check()}
        >
          {uiText('Vérifier les domaines')}
        </button>
      </div>
      <div className="domains-table">
        {lines === null ? (
          <div className="domains-loading">
            <LoaderCircle size={18} className="spin" /> <span className="muted">{uiText('Lecture…')}</span>
          </div>
        ) : (
          <table>
            <thead>
              <tr>
                <th>{uiText('Domaine')}</th>
                <th>{uiText('Opérateur')}</th>
                <th className="num">{uiText('Adresses')}</th>
                <th>{uiText('Vérification')}</th>
                <th>{uiText('Correction proposée')}</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((l, i) => {
                const s = dns?.[l.domain];
                const head = grouping !== 'none' && (i === 0 || groupKey(shown[i - 1], grouping) !== groupKey(l, grouping));
                return (
                  <Fragment key={l.domain}>
                    {head && (
                      <tr className="domains-group">
                        <td colSpan={5}>{groupTitle(l, grouping)}</td>
                      </tr>
                    )}
                    <tr
                      className={picking.selected.has(l.domain) ? 'selected' : undefined}
                      aria-selected={picking.selected.has(l.domain)}
                      onMouseDown={(e) => onLineDown(e, i)}
                      onDoubleClick={() => showRecipients([l.domain])}
                    >
                      <td>{l.domain ? l.domain : <i className="muted">{uiText('(adresse sans domaine)')}</i>}</td>
                      <td>{l.operator ?? ''}</td>
                      <td className="num">{formatNumber(l.count)}</td>
                      <td>
                        {s && (
                          <span className={STATUS[s].tone}>
                            {STATUS[s].ok ? <Check size={13} /> : <X size={13} />} {uiText(STATUS[s].label)}
                          </span>
                        )}
                      </td>
                      <td>
                        {l.suggestion && (
                          <span>
                            <TriangleAlert size={13} className="ico-warn" /> {uiText('{domain} ?', { domain: l.suggestion })}
                          </span>
                        )}
                      </td>
                    </tr>
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
      <div className="domains-status small muted">{status}</div>
      <div className="dialog-foot">
        <span className="spacer" />
        {busy && (
          <span className="busy-label">
            <LoaderCircle size={16} className="spin" /> {busy}
          </span>
        )}
        {one?.suggestion && (
          <button
            className="btn"
            title={uiText('Remplacer @{from} par @{to}', { from: one.domain, to: one.suggestion })}
            disabled={!idle}
            onClick={() => void rename(one.suggestion!)}
          >
            {uiText('Corriger en {domain}', { domain: one.suggestion })}
          </button>
        )}
        <button className="btn" disabled={!idle || chosen.length === 0} onClick={() => showRecipients(chosen.map((l) => l.domain))}>
          {uiText('Afficher les destinataires')}
        </button>
        <button className="btn" disabled={!idle || chosen.length === 0} onClick={() => void askRename()}>
          {uiText('Renommer…')}
        </button>
        <button className="btn" disabled={!idle || chosen.length === 0} onClick={() => void askDelete()}>
          {uiText('Supprimer…')}
        </button>
      </div>
    </Modal>
  );
}
