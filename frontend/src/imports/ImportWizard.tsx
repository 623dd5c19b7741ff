// The import wizard: choose a source, give it (a file, pasted text, an account list), check the
// preview with its reading options and map each column, then import.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type SelectHTMLAttributes } from 'react';
import { AtSign, ChevronLeft, ChevronRight, ClipboardPaste, Contact, FileSpreadsheet, FileText, Files, Loader2, type LucideIcon } from 'lucide-react';
import { apiLists, errorText, importCommit, importPreview, importStageList, toNumber } from '../bridge';
import type { DocInfo, ImportPreview, ImportReport, ImportTarget, Source } from '../bridge/generated';
import { pickImportFile, type ImportKind } from '../bridge/pickers';
import { askConsentDeclaration } from '../recipients/marks';
import { formatNumber, markText, pluralText, uiText } from '../text';
import { DialogHeader } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { chooseTarget, targetKey } from './mapping';
import { ReadingProgress } from './ReadingProgress';
import type { Stage } from './connectors/connectorForm';
import { CONNECTOR_TILES, connectorTile, type ConnectorId } from './connectors/connectorTiles';

type TileId = 'lists' | 'campaign' | 'excel' | 'csv' | 'paste' | 'vcard' | ConnectorId;
type Step = 'source' | 'paste' | 'lists' | 'connector' | 'mapping';

const isConnector = (id: TileId | null): id is ConnectorId => connectorTile(id) !== undefined;
// The sources whose reading tells how far it is and can be stopped: a CSV file, a workbook.
const isFileSource = (s: Source) => s.kind === 'csv' || s.kind === 'excel';

interface Tile {
  id: TileId;
  label: string;
  icon: LucideIcon;
  color: string;
}

const TILES: Tile[] = [
  { id: 'lists', label: markText('Mes listes'), icon: AtSign, color: '#2f80ed' },
  { id: 'campaign', label: markText("Contacts d'une autre campagne"), icon: Files, color: '#6c47d9' },
  { id: 'excel', label: markText('Fichier Excel'), icon: FileSpreadsheet, color: '#1d7a46' },
  { id: 'csv', label: markText('Fichier CSV'), icon: FileText, color: '#2a9fd6' },
  { id: 'paste', label: markText('Copier / coller'), icon: ClipboardPaste, color: '#d98c1f' },
  // Outside services, each with its form in the connector step.
  ...CONNECTOR_TILES,
  { id: 'vcard', label: markText('Fichiers vCard (vcf)'), icon: Contact, color: '#2563eb' },
];

const SEPARATORS: [string, string][] = [
  [';', markText('Point-virgule ( ; )')],
  [',', markText('Virgule ( , )')],
  ['\t', markText('Tabulation')],
  ['|', markText('Barre verticale ( | )')],
];
const ENCODINGS = ['UTF-8', 'windows-1252', 'ISO-8859-15', 'UTF-16LE', 'UTF-16BE'];

interface AccountList {
  id: number;
  name: string;
  count: number | null;
}

export interface ImportWizardProps {
  info: DocInfo;
  onDone(info: DocInfo, report: ImportReport, tile: string): void;
  onClose(): void;
}

export function ImportWizard({ info, onDone, onClose }: ImportWizardProps) {
  const [step, setStep] = useState<Step>('source');
  const [tile, setTile] = useState<TileId | null>(null);
  const [text, setText] = useState('');
  const [lists, setLists] = useState<AccountList[] | null>(null);
  const [listId, setListId] = useState<number | null>(null);
  const [source, setSource] = useState<Source | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [mapping, setMapping] = useState<ImportTarget[]>([]);
  const [busy, setBusy] = useState(false);
  // A file is being read (the preview's or the import's): its progress shows, and it can be stopped.
  const [reading, setReading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [link, setLink] = useState((info.counts?.total ?? 0) === 0);
  const [stage, setStage] = useState<Stage | null>(null);
  // A function given to a state setter is an updater: the stage is wrapped.
  const onStageReady = useCallback((s: Stage | null) => setStage(() => s), []);

  const tileLabel = (id: TileId | null) => uiText(TILES.find((t) => t.id === id)?.label ?? '');

  const load = async (descriptor: Source, stage?: Stage) => {
    setBusy(true);
    setReading(!stage && isFileSource(descriptor));
    setError(null);
    try {
      const p = await (stage ? stage() : importPreview(descriptor));
      setSource(descriptor);
      setPreview(p);
      setMapping(p.mapping);
      setStep('mapping');
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
      setReading(false);
    }
  };

  const choose = async (id: TileId) => {
    setTile(id);
    setError(null);
    if (id === 'paste') return setStep('paste');
    if (isConnector(id)) {
      setStage(null);
      return setStep('connector');
    }
    if (id === 'lists') {
      setStep('lists');
      setBusy(true);
      try {
        const raw = await apiLists();
        const rows = Array.isArray(raw) ? raw : [];
        setLists(
          rows.map((r: Record<string, unknown>) => ({
            id: toNumber(r.ListId),
            name: String(r.ListName ?? ''),
            count: r.NbContacts === null || r.NbContacts === undefined ? null : toNumber(r.NbContacts),
          })),
        );
      } catch (e) {
        setLists([]);
        setError(errorText(e));
      } finally {
        setBusy(false);
      }
      return;
    }
    const path = await pickImportFile(id as ImportKind);
    if (path === null) return;
    const descriptor: Source =
      id === 'csv'
        ? { kind: 'csv', path, delimiter: null, encoding: null, header: null }
        : id === 'excel'
          ? { kind: 'excel', path, sheet: null, header: null }
          : { kind: id, path };
    await load(descriptor);
  };

  const stageList = (id: number) => load({ kind: 'staged' }, () => importStageList(id));

  // A changed reading option reads the file again, every other option as the preview shows it.
  const reread = (change: { delimiter?: string; encoding?: string; header?: boolean; sheet?: string }) => {
    if (!source || !preview) return;
    if (source.kind === 'csv')
      void load({
        kind: 'csv',
        path: source.path,
        delimiter: change.delimiter ?? preview.delimiter ?? ';',
        encoding: change.encoding ?? preview.encoding ?? 'UTF-8',
        header: change.header ?? preview.header,
      });
    else if (source.kind === 'excel')
      void load({ kind: 'excel', path: source.path, sheet: change.sheet ?? preview.sheet, header: change.header ?? preview.header });
  };

  const back = () => {
    setError(null);
    if (step !== 'mapping') return setStep('source');
    if (source?.kind === 'paste') setStep('paste');
    else if (source?.kind === 'staged') setStep(isConnector(tile) ? 'connector' : 'lists');
    else setStep('source');
  };

  const hasEmail = mapping.some((t) => t.kind === 'email');
  const run = async () => {
    if (!source) return;
    setBusy(true);
    setError(null);
    const needsConsent = mapping.some((t) => t.kind === 'consent') && tile !== 'lists' && source.kind !== 'campaign';
    if (needsConsent && !(await askConsentDeclaration('import'))) {
      setBusy(false);
      setError(uiText('Import non fait : choisissez « Ignorer » pour la colonne de consentement si vous ne pouvez pas vous engager.'));
      return;
    }
    setReading(isFileSource(source));
    try {
      const r = await importCommit(source, mapping, needsConsent, link && source.kind !== 'paste', preview?.headers ?? null);
      onDone(r.info, r.report, tile ?? '');
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    } finally {
      setReading(false);
    }
  };

  let body: ReactNode = null;
  let forward: ReactNode = null;
  const next = (enabled: boolean, action: () => void) => (
    <button type="button" className="btn btn-primary" disabled={!enabled || busy} onClick={action}>
      {uiText('Suivant')} <ChevronRight size={14} />
    </button>
  );

  if (step === 'source') {
    body = (
      <>
        <h2 className="wiz-heading">{uiText('Choisissez la source')}</h2>
        <div className="wiz-tiles">
          {TILES.map((t) => (
            <button
              type="button"
              key={t.id}
              className={`wiz-tile${tile === t.id ? ' selected' : ''}`}
              title={uiText(t.label)}
              aria-pressed={tile === t.id}
              disabled={busy}
              onClick={() => void choose(t.id)}
            >
              <span className="wiz-tile-icon" style={{ background: t.color }}>
                <t.icon size={26} strokeWidth={1.8} color="#fff" />
              </span>
              <span>{uiText(t.label)}</span>
            </button>
          ))}
        </div>
      </>
    );
    forward = next(tile !== null, () => tile && void choose(tile));
  } else if (step === 'paste') {
    body = (
      <>
        <h2 className="wiz-heading">{uiText('Collez vos données')}</h2>
        <p className="hint">
          {uiText('Pour importer plusieurs colonnes (nom, prénom…), copiez les cellules dans Excel ou un autre tableur, puis collez-les ici, avec ou sans la ligne des titres.')}
        </p>
        <p className="hint">{uiText('Vous pouvez aussi coller un texte quelconque : seules les adresses e-mail y seront reprises.')}</p>
        <PasteArea value={text} onChange={setText} />
      </>
    );
    forward = next(text.trim() !== '', () => void load({ kind: 'paste', text }));
  } else if (step === 'lists') {
    body = (
      <>
        <h2 className="wiz-heading">{uiText('Choisissez une liste')}</h2>
        {lists === null ? (
          <p className="hint">
            <Loader2 size={14} className="spin" /> {uiText('Lecture de vos listes…')}
          </p>
        ) : lists.length === 0 ? (
          <p className="hint">{uiText('Aucune liste de contacts sur ce compte.')}</p>
        ) : (
          <table className="wiz-lists">
            <thead>
              <tr>
                <th>{uiText('Liste')}</th>
                <th>{uiText('Contacts')}</th>
              </tr>
            </thead>
            <tbody>
              {lists.map((l) => (
                <tr
                  key={l.id}
                  className={listId === l.id ? 'selected' : undefined}
                  onClick={() => setListId(l.id)}
                  onDoubleClick={() => void stageList(l.id)}
                >
                  <td>{l.name}</td>
                  <td className="w-num">{l.count === null ? '–' : formatNumber(l.count)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        <p className="hint">{uiText("Les contacts sont copiés dans cette campagne : la liste du compte n'est pas modifiée.")}</p>
      </>
    );
    forward = next(listId !== null, () => listId !== null && void stageList(listId));
  } else if (step === 'connector') {
    const props = { reading: busy, onReady: onStageReady, onLoad: (s: Stage) => void load({ kind: 'staged' }, s) };
    const Form = connectorTile(tile)?.Form;
    body = Form && <Form key={tile} {...props} />;
    forward = next(stage !== null, () => stage && void load({ kind: 'staged' }, stage));
  } else if (preview && source) {
    body = (
      <MappingStep
        info={info}
        source={source}
        preview={preview}
        mapping={mapping}
        busy={busy}
        onTarget={(i, key) => setMapping(chooseTarget(mapping, preview.headers, i, key))}
        onOption={reread}
      />
    );
    forward = (
      <button
        type="button"
        className="btn btn-primary"
        disabled={busy || !hasEmail || preview.totalRows <= 0}
        title={hasEmail ? undefined : uiText("Indiquez la colonne qui contient l'adresse e-mail")}
        onClick={() => void run()}
      >
        {uiText('Importer')}
      </button>
    );
  }

  const title = step === 'source' ? uiText('Importer des destinataires') : uiText('Importer des destinataires : {source}', { source: tileLabel(tile) });
  return (
    <Modal className="wiz" label={title} onEscape={busy ? null : onClose}>
      <DialogHeader title={title} onClose={busy ? undefined : onClose} />
      <div className={`wiz-body${step === 'mapping' ? ' wiz-body-mapping' : ''}`}>{body}</div>
      {error && <div className="wiz-error warn-text" role="alert">{error}</div>}
      <div className="dialog-foot">
        {step !== 'source' && (
          <button type="button" className="btn" disabled={busy} onClick={back}>
            <ChevronLeft size={14} /> {uiText('Précédent')}
          </button>
        )}
        {step === 'mapping' && source?.kind !== 'paste' && (
          <label
            className="wiz-link"
            title={uiText('La liste pourra être remise à jour depuis cette source avant chaque envoi : nouveaux contacts ajoutés, valeurs reprises, contacts partis retirés, historique gardé.')}
          >
            <input type="checkbox" checked={link} onChange={(e) => setLink(e.target.checked)} /> {uiText('Garder le lien avec cette source')}
          </label>
        )}
        <span className="spacer" />
        {busy && reading && <ReadingProgress />}
        {busy && <Loader2 size={16} className="spin" />}
        {forward}
        <button type="button" className="btn" disabled={busy} onClick={onClose}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}

interface MappingStepProps {
  info: DocInfo;
  source: Source;
  preview: ImportPreview;
  mapping: ImportTarget[];
  busy: boolean;
  onTarget(i: number, key: string): void;
  onOption(change: { delimiter?: string; encoding?: string; header?: boolean; sheet?: string }): void;
}

function MappingStep({ info, source, preview, mapping, busy, onTarget, onOption }: MappingStepProps) {
  const encoding = preview.encoding ?? 'UTF-8';
  const encodings = [encoding, ...ENCODINGS.filter((e) => e !== encoding)];
  const freeText = source.kind === 'paste' && preview.emailsOnly;
  const columns = info.columns ?? [];
  const note = freeText
    ? preview.totalRows === 0
      ? uiText('Aucune adresse e-mail trouvée dans le texte collé.')
      : pluralText(preview.totalRows, '{n} adresse e-mail trouvée dans le texte collé.', '{n} adresses e-mail trouvées dans le texte collé.')
    : uiText('Pour chaque colonne de la source, choisissez où la ranger. Les colonnes « Nouvelle colonne » seront ajoutées à la liste.');
  return (
    <>
      <div className="wiz-options">
        {source.kind === 'csv' && (
          <>
            <label>
              {uiText('Séparateur')}{' '}
              <select aria-label={uiText('Séparateur')} value={preview.delimiter ?? ';'} disabled={busy} onChange={(e) => onOption({ delimiter: e.target.value })}>
                {SEPARATORS.map(([v, l]) => (
                  <option key={v} value={v}>
                    {uiText(l)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {uiText('Encodage')}{' '}
              <select aria-label={uiText('Encodage')} value={encoding} disabled={busy} onChange={(e) => onOption({ encoding: e.target.value })}>
                {encodings.map((e) => (
                  <option key={e} value={e}>
                    {e}
                  </option>
                ))}
              </select>
            </label>
          </>
        )}
        {source.kind === 'excel' && preview.sheets.length > 1 && (
          <label>
            {uiText('Feuille')}{' '}
            <select aria-label={uiText('Feuille')} value={preview.sheet ?? ''} disabled={busy} onChange={(e) => onOption({ sheet: e.target.value })}>
              {preview.sheets.map((s) => (
                <option key={s} value={s}>
                  {s}
                </option>
              ))}
            </select>
          </label>
        )}
        {(source.kind === 'csv' || source.kind === 'excel') && (
          <label>
            <input type="checkbox" checked={preview.header} disabled={busy} onChange={(e) => onOption({ header: e.target.checked })} />{' '}
            {uiText('La première ligne contient les titres')}
          </label>
        )}
        <span className="spacer" />
        <b>{pluralText(preview.totalRows, '{n} ligne à importer', '{n} lignes à importer')}</b>
      </div>
      <p className="hint">{note}</p>
      <div className="wiz-table">
        <table>
          <thead>
            <tr>
              {preview.headers.map((h, i) => {
                const t = mapping[i] ?? { kind: 'ignore' };
                return (
                  <th key={i} className={t.kind === 'ignore' ? 'dim' : undefined}>
                    <div className="wiz-head" title={h}>
                      {h}
                    </div>
                    <TargetSelect aria-label={h} value={targetKey(t)} disabled={freeText || busy} onChange={(e) => onTarget(i, e.target.value)}>
                      <option value="ignore">{uiText('Ignorer')}</option>
                      <option value="email">{uiText('Adresse e-mail')}</option>
                      <option value="consent">{uiText('Consentement au suivi (oui / non)')}</option>
                      {columns.map((c) => (
                        <option key={c.id} value={`col:${c.id}`}>
                          {uiText('Colonne « {label} »', { label: c.label })}
                        </option>
                      ))}
                      <option value="newColumn">{uiText('Nouvelle colonne « {label} »', { label: h })}</option>
                    </TargetSelect>
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {preview.sample.map((row, r) => (
              <tr key={r}>
                {preview.headers.map((_, i) => (
                  <td key={i} className={(mapping[i]?.kind ?? 'ignore') === 'ignore' ? 'dim' : undefined}>
                    {row[i] ?? ''}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {preview.totalRows > preview.sample.length && (
        <p className="hint">
          {uiText('Aperçu des {n} premières lignes sur {total}.', { n: formatNumber(preview.sample.length), total: formatNumber(preview.totalRows) })}
        </p>
      )}
    </>
  );
}

interface PasteState {
  text: string;
  start: number;
  end: number;
}

// The paste box keeps its own undo history: typing close together is one step.
function PasteArea({ value, onChange }: { value: string; onChange(v: string): void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const undo = useRef<PasteState[]>([]);
  const redo = useRef<PasteState[]>([]);
  const lastTyped = useRef(0);
  const [scroll, setScroll] = useState({ top: 0, left: 0 });
  const [sel, setSel] = useState<[number, number] | null>(null);
  useEffect(() => ref.current?.focus(), []);

  const current = (): PasteState => ({ text: value, start: ref.current?.selectionStart ?? 0, end: ref.current?.selectionEnd ?? 0 });
  const restore = (s: PasteState) => {
    onChange(s.text);
    requestAnimationFrame(() => ref.current?.setSelectionRange(s.start, s.end));
  };
  const push = (typed: boolean) => {
    const now = Date.now();
    const joins = typed && now - lastTyped.current < 1000 && undo.current.length > 0;
    lastTyped.current = typed ? now : 0;
    if (!joins) undo.current = [...undo.current, current()].slice(-100);
    redo.current = [];
  };

  return (
    <div className="paste-area">
      <div className="paste-mirror" aria-hidden="true" style={{ transform: `translate(${-scroll.left}px, ${-scroll.top}px)` }}>
        {sel ? (
          <>
            {value.slice(0, sel[0])}
            <mark>{value.slice(sel[0], sel[1])}</mark>
            {value.slice(sel[1])}
          </>
        ) : (
          value
        )}
        {'\n'}
      </div>
      <textarea
        ref={ref}
        value={value}
        spellCheck={false}
        wrap="off"
        aria-label={uiText('Collez vos données')}
        placeholder={'anne.martin@exemple.fr\npaul@exemple.com ; contact@societe.fr'}
        onScroll={(e) => setScroll({ top: e.currentTarget.scrollTop, left: e.currentTarget.scrollLeft })}
        onSelect={(e) => {
          const t = e.currentTarget;
          setSel(t.selectionStart === t.selectionEnd ? null : [t.selectionStart, t.selectionEnd]);
        }}
        onBlur={() => setSel(null)}
        onBeforeInput={(e) => push((e.nativeEvent as InputEvent).inputType === 'insertText')}
        onPaste={() => push(false)}
        onCut={() => push(false)}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.altKey || !(e.ctrlKey || e.metaKey)) return;
          const k = e.key.toLowerCase();
          if (k === 'z' && !e.shiftKey) {
            e.preventDefault();
            const prev = undo.current.pop();
            if (prev) {
              redo.current.push(current());
              restore(prev);
            }
          } else if (k === 'y' || (k === 'z' && e.shiftKey)) {
            e.preventDefault();
            const again = redo.current.pop();
            if (again) {
              undo.current.push(current());
              restore(again);
            }
          }
        }}
      />
    </div>
  );
}

// Room beside the text for the menu's arrow.
const ARROW_ROOM = 28;
let measure: CanvasRenderingContext2D | null | undefined;

/** A column's menu as wide as its chosen target, so that it reads whole without every column
 *  taking the width of the longest choice. */
function TargetSelect(props: SelectHTMLAttributes<HTMLSelectElement>) {
  const ref = useRef<HTMLSelectElement>(null);
  useLayoutEffect(() => {
    const s = ref.current;
    if (measure === undefined) measure = document.createElement('canvas').getContext('2d');
    if (!s || !measure) return;
    const cs = getComputedStyle(s);
    measure.font = cs.font;
    const text = s.options[s.selectedIndex]?.text ?? '';
    const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'] as const;
    const around = sides.reduce((sum, k) => sum + (parseFloat(cs[k]) || 0), 0);
    s.style.width = `${Math.ceil(measure.measureText(text).width + around + ARROW_ROOM)}px`;
  });
  return <select ref={ref} {...props} />;
}
