// The account's Cloud space: folders and campaigns, with their rename, move and delete, to open a
// campaign from or to choose where one is saved.
import {
  Archive,
  ChevronRight,
  Cloud,
  FileText,
  Folder,
  FolderInput,
  FolderPlus,
  LoaderCircle,
  PencilLine,
  RefreshCw,
  Trash2,
} from 'lucide-react';
import { useEffect, useState } from 'react';
import {
  cloudDelete,
  cloudFolderCreate,
  cloudFolderDelete,
  cloudFolderRename,
  cloudFolders,
  cloudList,
  cloudMove,
  cloudRename,
  asObject,
  cloudSpace,
  docInfo,
  errorText,
  nameCheck,
  toNumber,
} from '../bridge';
import type { DocInfo } from '../app/flows';
import { formatDateTime } from '../dates';
import { uiText } from '../text';
import { DialogHeader, confirmDanger, promptText } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { showNotice } from '../ui/notice';
import { childPath, entrySize, folderLabel, megabytes, withoutCampaignExtension, type CloudEntry } from './format';

export interface CloudPlace {
  folder: string;
  name: string;
  account?: unknown;
}

export type BrowserAnswer = { folder: string; name: string; entry?: CloudEntry } | null;

export interface CloudBrowserProps {
  mode: 'open' | 'save';
  start: string;
  name?: string;
  openPlace?: CloudPlace | null;
  onAnswer(answer: BrowserAnswer): void;
  /** The open campaign's information after an action, which may have moved its Cloud place. */
  onInfo?(info: DocInfo): void;
}

interface Space {
  max: number;
  used_for_campaigns?: number;
  used_for_files?: number;
}

// The service's answer, each figure read as a number; an answer without its maximum is none.
function spaceOf(v: unknown): Space | null {
  const o = asObject(v);
  if (o.max === undefined) return null;
  const figure = (x: unknown) => (x === undefined || x === null ? undefined : toNumber(x));
  return { max: toNumber(o.max), used_for_campaigns: figure(o.used_for_campaigns), used_for_files: figure(o.used_for_files) };
}


export function CloudBrowser(p: CloudBrowserProps) {
  const [folder, setFolder] = useState(p.start || '/');
  const [entries, setEntries] = useState<CloudEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [space, setSpace] = useState<Space | null>(null);
  const [name, setName] = useState(withoutCampaignExtension(p.name ?? ''));
  const [move, setMove] = useState<{ name: string; folders: string[]; target: string } | null>(null);
  const [openPlace, setOpenPlace] = useState<CloudPlace | null>(p.openPlace ?? null);

  const readSpace = () =>
    cloudSpace()
      .then((s) => setSpace(spaceOf(s)))
      .catch(() => setSpace(null));

  async function list(path: string): Promise<void> {
    setBusy(true);
    try {
      const reply = await cloudList(path);
      setEntries(reply);
      setFolder(path);
      setError(null);
    } catch (e) {
      // A folder that vanished meanwhile: back to the root.
      if (path !== '/') {
        setBusy(false);
        return list('/');
      }
      setEntries([]);
      setFolder('/');
      setError(errorText(e));
    } finally {
      setSelected(null);
      setBusy(false);
    }
  }

  useEffect(() => {
    void list(p.start || '/');
    void readSpace();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the start folder and the space are read once, when the browser opens
  }, []);

  const entry = entries?.find((e) => e.name === selected) ?? null;
  const isOpen = (e: CloudEntry) => !!openPlace && openPlace.folder === e.folder && openPlace.name === e.name;

  // Every action: busy while it runs, then the folder and the space read again, then its notice:
  // once it says done, the folder shows what the action left, and the browser takes clicks again.
  async function act(run: () => Promise<string | null>): Promise<void> {
    setBusy(true);
    try {
      const notice = await run();
      if (notice === null) return;
      setMove(null);
      // A rename or a move of the open campaign's file carries its place along.
      docInfo()
        .then((info) => {
          setOpenPlace(info.cloud);
          p.onInfo?.(info);
        })
        .catch(() => {});
      setBusy(false);
      await list(folder);
      showNotice(notice);
      void readSpace();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  const newFolder = () =>
    act(async () => {
      const given = await promptText(uiText('Nouveau dossier'), uiText('Nom du dossier'));
      if (!given || !given.trim()) return null;
      const reply = await cloudFolderCreate(folder, given);
      return uiText('Dossier « {name} » créé.', { name: reply?.name ?? given.trim() });
    });

  const rename = (e: CloudEntry) =>
    act(async () => {
      const dir = e.kind === 'dir';
      const initial = dir ? e.name : withoutCampaignExtension(e.name);
      const given = await promptText(
        dir ? uiText('Renommer le dossier') : uiText('Renommer la campagne'),
        uiText('Nouveau nom'),
        initial,
      );
      if (!given || !given.trim() || given === initial) return null;
      await (dir ? cloudFolderRename(folder, e.name, given) : cloudRename(folder, e.name, given));
      return uiText('Renommé.');
    });

  const remove = (e: CloudEntry) =>
    act(async () => {
      const dir = e.kind === 'dir';
      const ok = dir
        ? await confirmDanger(
            uiText('Supprimer ce dossier ?'),
            uiText('Le dossier « {name} » sera supprimé du Cloud. Il doit être vide.', { name: e.name }),
            uiText('Supprimer'),
          )
        : await confirmDanger(
            uiText('Supprimer cette campagne ?'),
            isOpen(e)
              ? uiText(
                  '« {name} » sera supprimée du Cloud, sans retour possible. Elle reste ouverte dans Ruvarivedo : « Enregistrer » la remettra dans le Cloud.',
                  { name: e.name },
                )
              : uiText('« {name} » sera supprimée du Cloud, sans retour possible.', { name: e.name }),
            uiText('Supprimer'),
          );
      if (!ok) return null;
      if (dir) {
        await cloudFolderDelete(folder, e.name);
        return uiText('Dossier supprimé.');
      }
      await cloudDelete(folder, e.name);
      return uiText('Campagne supprimée du Cloud.');
    });

  async function askMove(e: CloudEntry): Promise<void> {
    setBusy(true);
    try {
      const all = (await cloudFolders()).filter((f) => f !== folder);
      if (all.length === 0) setError(uiText("Aucun autre dossier : créez-en un d'abord."));
      else setMove({ name: e.name, folders: all, target: all[0] });
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  }

  const doMove = () => {
    const m = move;
    if (!m) return;
    void act(async () => {
      await cloudMove(folder, m.name, m.target);
      return uiText('« {name} » déplacée.', { name: m.name });
    });
  };

  function activate(e: CloudEntry): void {
    if (busy) return;
    if (e.kind === 'dir') void list(childPath(folder, e.name));
    else if (p.mode === 'open') p.onAnswer({ folder, name: e.name, entry: e });
    else if (e.kind === 'campaign') setName(withoutCampaignExtension(e.name));
  }

  async function save(): Promise<void> {
    const trimmed = name.trim();
    if (!trimmed) {
      setError(uiText('Donnez un nom à la campagne.'));
      return;
    }
    setBusy(true);
    try {
      const reply = await nameCheck(trimmed, true);
      p.onAnswer({ folder, name: reply.name });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  const crumbs = folder.split('/').filter((s) => s !== '');
  const title = p.mode === 'open' ? uiText('Ouvrir depuis le Cloud') : uiText('Enregistrer dans le Cloud');
  const used = space && space.max > 0 ? (space.used_for_campaigns ?? 0) + (space.used_for_files ?? 0) : null;
  const icon = (e: CloudEntry) =>
    e.kind === 'dir' ? <Folder size={16} className="ico-accent" /> : e.kind === 'legacy' ? <Archive size={16} /> : <FileText size={16} />;

  return (
    <Modal className="cloud-browser" label={title} onEscape={() => (move ? setMove(null) : p.onAnswer(null))}>
      <DialogHeader
        title={title}
        onClose={() => p.onAnswer(null)}
      />
      <div className="cloud-bar">
        <Cloud size={16} className="ico-accent" />
        <nav className="cloud-crumbs" aria-label={uiText('Dossier')}>
          <button className="link" disabled={busy || crumbs.length === 0} onClick={() => void list('/')}>
            {uiText('Cloud')}
          </button>
          {crumbs.map((c, i) => (
            <span key={i}>
              <ChevronRight size={14} />
              <button
                className="link"
                disabled={busy || i === crumbs.length - 1}
                onClick={() => void list('/' + crumbs.slice(0, i + 1).join('/'))}
              >
                {c}
              </button>
            </span>
          ))}
        </nav>
        {busy && <LoaderCircle size={16} className="spin" />}
        <span className="spacer" />
        <button className="icon-btn" title={uiText('Nouveau dossier')} aria-label={uiText('Nouveau dossier')} disabled={busy} onClick={() => void newFolder()}>
          <FolderPlus size={16} />
        </button>
        <button className="icon-btn" title={uiText('Renommer')} aria-label={uiText('Renommer')} disabled={busy || !entry} onClick={() => entry && void rename(entry)}>
          <PencilLine size={16} />
        </button>
        <button
          className="icon-btn"
          title={uiText('Déplacer vers un autre dossier')}
          aria-label={uiText('Déplacer vers un autre dossier')}
          disabled={busy || !entry || entry.kind === 'dir'}
          onClick={() => entry && void askMove(entry)}
        >
          <FolderInput size={16} />
        </button>
        <button className="icon-btn" title={uiText('Supprimer')} aria-label={uiText('Supprimer')} disabled={busy || !entry} onClick={() => entry && void remove(entry)}>
          <Trash2 size={16} />
        </button>
        <button className="icon-btn" title={uiText('Actualiser')} aria-label={uiText('Actualiser')} disabled={busy} onClick={() => void list(folder)}>
          <RefreshCw size={16} />
        </button>
      </div>
      {move && (
        <div className="cloud-move">
          <span>{uiText('Déplacer « {name} » vers', { name: move.name })}</span>
          <select value={move.target} onChange={(e) => setMove({ ...move, target: e.target.value })} disabled={busy}>
            {move.folders.map((f) => (
              <option key={f} value={f}>
                {folderLabel(f)}
              </option>
            ))}
          </select>
          <button className="btn btn-primary" disabled={busy} onClick={doMove}>
            {uiText('Déplacer')}
          </button>
          <button className="btn" disabled={busy} onClick={() => setMove(null)}>
            {uiText('Annuler')}
          </button>
        </div>
      )}
      {error && <div className="banner warn cloud-error">{error}</div>}
      <div className="cloud-list">
        {entries === null ? (
          <p className="muted">{uiText('Lecture du Cloud…')}</p>
        ) : entries.length === 0 ? (
          !error && <p className="muted">{uiText('Ce dossier est vide.')}</p>
        ) : (
          <table>
            <thead>
              <tr>
                <th>{uiText('Nom')}</th>
                <th>{uiText('Modifiée le')}</th>
                <th className="num">{uiText('Taille')}</th>
              </tr>
            </thead>
            <tbody>
              {entries.map((e) => (
                <tr
                  key={`${e.kind}|${e.name}`}
                  className={e.name === selected ? 'selected' : ''}
                  onClick={() => setSelected(e.name)}
                  onDoubleClick={() => activate(e)}
                >
                  <td>
                    {icon(e)} <span className="cloud-name">{e.name}</span>
                    {e.kind === 'legacy' && <span className="chip">{uiText('ancien format')}</span>}
                    {isOpen(e) && <span className="chip">{uiText('ouverte')}</span>}
                  </td>
                  <td>{e.kind === 'dir' ? '' : formatDateTime(e.modifiedAt ?? null)}</td>
                  <td className="num">{e.kind === 'dir' ? '' : entrySize(e.size)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {p.mode === 'save' && (
        <label className="field cloud-name-field">
          <span>{uiText('Nom')}</span>
          <input
            className="wide-input"
            value={name}
            spellCheck={false}
            autoFocus
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void save();
            }}
          />
          <span className="muted">.ruvarivedo</span>
        </label>
      )}
      <div className="dialog-foot">
        {used !== null && space && (
          <span className="muted">{uiText('{used} utilisés sur {max}', { used: megabytes(used), max: megabytes(space.max) })}</span>
        )}
        <span className="spacer" />
        {p.mode === 'open' ? (
          <button className="btn btn-primary" disabled={busy || !entry} onClick={() => entry && activate(entry)}>
            {entry?.kind === 'dir' ? uiText('Ouvrir le dossier') : uiText('Ouvrir')}
          </button>
        ) : (
          <button className="btn btn-primary" disabled={busy || name.trim() === ''} onClick={() => void save()}>
            {uiText('Enregistrer')}
          </button>
        )}
        <button className="btn" onClick={() => p.onAnswer(null)}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}
