// The column of search criteria beside the grid. Edits change a local copy at once and reach the
// page 250 ms after the last one; the page's finder coming back is recognised as the echo of the
// pane's own change, so typing is never disturbed by the answer.
import { Search, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Column, Finder } from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';
import { ConstraintsEditor, fieldChoices } from './ConstraintsEditor';
import { RESULT_GROUPS, emptyFinder, finderActive, finderKey, fullFinder } from './finder';
import { HIGHLIGHT_CODES, highlightColour, stateLabel } from './states';

export const PANE_DELAY_MS = 250;
const PANE_STATES = ['ok', 'invalid', 'duplicate', 'unsubscribed', 'bounced', 'redlist', 'filtered'];

export interface SearchPaneProps {
  columns: Column[];
  finder: Finder | null;
  viewLen: number;
  total: number;
  highlightName(code: number): string;
  onFinder(f: Finder): void;
  onSelectAll(): void;
  onClose(): void;
  focus: number;
  /** A view change is on its way: `viewLen` still counts the rows of the view before it. */
  pending?: boolean;
  /** Told whether the pane holds criteria the page's view does not have yet (false once it goes). */
  onWaiting?(waiting: boolean): void;
  /** Moves each time the core refuses a view change: the pane then shows the criteria of the view kept. */
  refusals?: number;
}

function toggle<T>(list: T[], v: T): T[] {
  return list.includes(v) ? list.filter((x) => x !== v) : [...list, v];
}

function triState(v: string): boolean | null {
  return v === 'true' ? true : v === 'false' ? false : null;
}

export function SearchPane(props: SearchPaneProps) {
  const { columns, finder, viewLen, total, highlightName, focus } = props;
  const [local, setLocal] = useState(() => fullFinder(finder));
  const recent = useRef<string[]>([finderKey(finder)]);
  const skip = useRef(true);
  const input = useRef<HTMLInputElement>(null);
  const cb = useRef(props);
  cb.current = props;

  // The page's finder: an echo of our own change leaves the copy alone; anything else replaces it.
  const pageText = finderKey(finder);
  useEffect(() => {
    const at = recent.current.indexOf(pageText);
    if (at >= 0) {
      recent.current = recent.current.slice(at);
      return;
    }
    recent.current = [pageText];
    skip.current = true;
    setLocal(fullFinder(finder));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed on the finder's text: a new object with the same text is an echo
  }, [pageText]);

  // A refused change leaves the grid on the view before it: the pane shows that view's criteria
  // again, and so its count, rather than criteria no answer will come for.
  const refusals = props.refusals ?? 0;
  const seenRefusals = useRef(refusals);
  useEffect(() => {
    if (seenRefusals.current === refusals) return;
    seenRefusals.current = refusals;
    recent.current = [finderKey(finder)];
    skip.current = true;
    setLocal(fullFinder(finder));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed on the refusals: the finder is the one shown then
  }, [refusals]);

  // 250 ms after the last change the copy goes to the page.
  useEffect(() => {
    if (skip.current) {
      skip.current = false;
      return;
    }
    const timer = setTimeout(() => {
      recent.current.push(finderKey(local));
      if (!finderActive(local)) recent.current.push(finderKey(null));
      cb.current.onFinder(local);
    }, PANE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [local]);

  useEffect(() => {
    if (focus === 0) return;
    input.current?.focus();
    input.current?.select();
  }, [focus]);

  const set = (patch: Partial<Finder>) => setLocal((f) => ({ ...f, ...patch }));
  const active = finderActive(local);
  // Until the page's view holds what the copy says (its change waiting for the delay, or its answer
  // on the way) the count would be that of other criteria.
  const ahead = finderKey(active ? local : null) !== finderKey(finderActive(finder) ? finder : null);
  const waiting = !!props.pending || ahead;
  // Before the paint, so that the page's other counts never show a frame of the criteria before.
  useLayoutEffect(() => cb.current.onWaiting?.(ahead), [ahead]);
  useLayoutEffect(() => () => cb.current.onWaiting?.(false), []);
  const fields = fieldChoices(columns);
  const f = local;

  return (
    <aside className="search-pane" aria-label={uiText('Rechercher')}>
      <div className="sp-head">
        <Search size={15} />
        <b>{uiText('Rechercher')}</b>
        <span className="spacer" />
        <button type="button" className="icon-btn" title={uiText('Fermer la recherche')} aria-label={uiText('Fermer la recherche')} onClick={() => cb.current.onClose()}>
          <X size={15} />
        </button>
      </div>
      <div className="sp-body">
        <label className="sp-field">
          <span>{uiText('Rechercher :')}</span>
          <input ref={input} value={f.text} placeholder={uiText('texte, adresse, nom…')} spellCheck={false} onChange={(e) => set({ text: e.target.value })} />
        </label>
        <label className="sp-field">
          <span>{uiText('Dans le champ :')}</span>
          <select value={f.field ?? ''} onChange={(e) => set({ field: e.target.value === '' ? null : e.target.value })}>
            <option value="">{uiText('Tous les champs')}</option>
            {fields.map((x) => (
              <option key={x.key} value={x.key}>
                {x.label}
              </option>
            ))}
          </select>
        </label>
        <div className="sp-modes">
          {(
            [
              ['contains', uiText("N'importe où dans le champ")],
              ['starts', uiText('Au début du champ')],
              ['exact', uiText('Champ entier (valeur exacte)')],
            ] as const
          ).map(([mode, label]) => (
            <label key={mode} className="radio">
              <input type="radio" name="sp-mode" checked={f.mode === mode} onChange={() => set({ mode })} />
              {label}
            </label>
          ))}
        </div>
        <h4>{uiText('Lignes surlignées')}</h4>
        <div className="sp-colours">
          {HIGHLIGHT_CODES.map((c) => (
            <button
              key={c}
              type="button"
              className={`sp-colour${f.highlights.includes(c) ? ' on' : ''}`}
              style={{ background: highlightColour(c) }}
              title={highlightName(c)}
              aria-label={highlightName(c)}
              aria-pressed={f.highlights.includes(c)}
              onClick={() => set({ highlights: toggle(f.highlights, c) })}
            />
          ))}
        </div>
        <label className="radio">
          <input type="checkbox" checked={f.highlightNone} onChange={(e) => set({ highlightNone: e.target.checked })} />
          {uiText('Non surlignées')}
        </label>
        <h4>{uiText('État')}</h4>
        <div className="sp-chips">
          {PANE_STATES.map((s) => (
            <button key={s} type="button" className={`sp-chip${f.states.includes(s) ? ' on' : ''}`} aria-pressed={f.states.includes(s)} onClick={() => set({ states: toggle(f.states, s) })}>
              {stateLabel(s)}
            </button>
          ))}
        </div>
        <select className="sp-wide" value={String(f.sent)} onChange={(e) => set({ sent: triState(e.target.value) })}>
          <option value="null">{uiText('Envoyés ou non')}</option>
          <option value="true">{uiText('Déjà envoyés')}</option>
          <option value="false">{uiText('Pas encore envoyés')}</option>
        </select>
        <h4>{uiText('Résultats de la campagne')}</h4>
        {f.results && (
          <div className="sp-chips">
            <span className="sp-chip on" title={uiText('Groupe choisi dans « Résultats détaillés »')}>
              {uiText(RESULT_GROUPS[f.results.segment ?? 'all'] ?? RESULT_GROUPS.all)}
              {f.results.sending !== null && f.results.sending !== undefined ? ` ${uiText('(un envoi)')}` : ''}
              <button type="button" className="chip-x" title={uiText('Retirer ce groupe')} aria-label={uiText('Retirer ce groupe')} onClick={() => set({ results: null })}>
                <X size={11} />
              </button>
            </span>
          </div>
        )}
        <select className="sp-wide" value={String(f.opened)} onChange={(e) => set({ opened: triState(e.target.value) })}>
          <option value="null">{uiText('A ouvert ou non')}</option>
          <option value="true">{uiText('A ouvert')}</option>
          <option value="false">{uiText("N'a pas ouvert (parmi les envoyés)")}</option>
        </select>
        <select className="sp-wide" value={String(f.clicked)} onChange={(e) => set({ clicked: triState(e.target.value) })}>
          <option value="null">{uiText('A cliqué ou non')}</option>
          <option value="true">{uiText('A cliqué')}</option>
          <option value="false">{uiText("N'a pas cliqué (parmi les envoyés)")}</option>
        </select>
        <select className="sp-wide" value={String(f.unsubscribed)} onChange={(e) => set({ unsubscribed: triState(e.target.value) })}>
          <option value="null">{uiText("S'est désabonné ou non")}</option>
          <option value="true">{uiText("S'est désabonné")}</option>
          <option value="false">{uiText("Ne s'est pas désabonné (parmi les envoyés)")}</option>
        </select>
        <h4>{uiText('Consentement au suivi')}</h4>
        <div className="sp-chips">
          {(
            [
              ['yes', uiText('Oui')],
              ['no', uiText('Non')],
              ['unknown', uiText('Inconnu')],
            ] as const
          ).map(([v, label]) => (
            <button key={v} type="button" className={`sp-chip${f.consent.includes(v) ? ' on' : ''}`} aria-pressed={f.consent.includes(v)} onClick={() => set({ consent: toggle(f.consent, v) })}>
              {label}
            </button>
          ))}
        </div>
        <h4>{uiText('Contraintes')}</h4>
        <ConstraintsEditor columns={columns} rules={f.rules} any={f.any} onChange={(rules, any) => set({ rules, any })} />
        {f.domains.length > 0 && (
          <>
            <h4>{uiText('Domaines')}</h4>
            <div className="sp-chips">
              {f.domains.map((d) => (
                <span key={d} className="sp-chip on">
                  {d}
                  <button
                    type="button"
                    className="chip-x"
                    title={uiText('Retirer {domain}', { domain: d })}
                    aria-label={uiText('Retirer {domain}', { domain: d })}
                    onClick={() => set({ domains: f.domains.filter((x) => x !== d) })}
                  >
                    <X size={11} />
                  </button>
                </span>
              ))}
            </div>
          </>
        )}
      </div>
      <div className="sp-foot">
        <span className="small sp-count" aria-live="polite" aria-busy={waiting && active}>
          {!active ? uiText('Aucun critère') : waiting ? uiText('Recherche…') : pluralText(viewLen, '{n} ligne sur {total}', '{n} lignes sur {total}', { total: formatNumber(total) })}
        </span>
        <span className="spacer" />
        <button type="button" className="btn btn-small" title={uiText('Sélectionner les lignes trouvées')} disabled={!active || waiting || viewLen === 0} onClick={() => cb.current.onSelectAll()}>
          {uiText('Sélectionner')}
        </button>
        <button type="button" className="btn btn-small" disabled={!active} onClick={() => setLocal(emptyFinder())}>
          {uiText('Effacer')}
        </button>
      </div>
    </aside>
  );
}
