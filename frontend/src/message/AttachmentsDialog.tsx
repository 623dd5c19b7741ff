// "Pièces jointes": the same files for everyone, stored in the campaign, or one file per recipient
// named by a path pattern; and files put online, whose link goes into the message. The core
// stores and checks everything; the dialog shows the state each call answers.
import { Copy, ExternalLink, FolderOpen, Link2, LoaderCircle, Paperclip, Pencil, Trash2, Upload, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  apiCloudUpload,
  attachmentAdd,
  attachmentOpen,
  attachmentRemove,
  attachmentRename,
  attachmentsList,
  cloudFileForget,
  errorText,
  inApp,
  onDragDrop,
  openUrl,
  personalAttachmentGuess,
  joinFolder,
  personalAttachmentSet,
  pickAttachments,
  pickPersonalFolder,
  pickOneAttachment,
  pickUploadFile,
} from '../bridge';
import type { AttachmentsState as AttachmentsReply, DocInfo } from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';
import { promptText } from '../ui/dialogs';
import {
  personalBlocks,
  personalSummary,
  readAttachmentsState,
  type AttachmentsState,
  type PersonalSetting,
} from './attachmentsState';
import { MessageDialog } from './MessageDialog';
import { lastPart, sizeText } from './sizes';

export interface AttachmentsDialogProps {
  onInfo(info: DocInfo): void;
  onToast(text: string, long?: boolean): void;
  onClose(): void;
}

type Mode = 'common' | 'personal';
type Action = null | 'adding' | 'personal' | 'uploading' | number;

const EMPTY: AttachmentsState = { attachments: [], cloudFiles: [], personal: null, info: null, errors: [], uploaded: null };

export function AttachmentsDialog({ onInfo, onToast, onClose }: AttachmentsDialogProps) {
  const [state, setState] = useState<AttachmentsState>(EMPTY);
  const [mode, setMode] = useState<Mode>('common');
  const [action, setAction] = useState<Action>(null);
  const [errors, setErrors] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);
  const [pattern, setPattern] = useState('');
  const live = useRef({ mode, action });
  live.current = { mode, action };
  const busy = action !== null;
  const desktop = inApp();

  const install = (reply: AttachmentsReply) => {
    const next = readAttachmentsState(reply);
    setState(next);
    setPattern(next.personal?.pattern ?? '');
    if (next.info) onInfo(next.info);
    return next;
  };

  // Runs one call that answers the attachments state; its failure becomes the only error.
  const run = async (what: Action, call: () => Promise<AttachmentsReply>, after?: (s: AttachmentsState) => void) => {
    setAction(what);
    try {
      const next = install(await call());
      setErrors(next.errors);
      after?.(next);
      return true;
    } catch (e) {
      setErrors([errorText(e)]);
      return false;
    } finally {
      setAction(null);
    }
  };

  useEffect(() => {
    attachmentsList().then(
      (reply) => {
        const next = install(reply);
        if (next.personal) setMode('personal');
      },
      (e) => onToast(errorText(e), true),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once, when the dialog opens
  }, []);

  const addFiles = (paths: string[]) => {
    if (paths.length) void run('adding', () => attachmentAdd(paths));
  };
  const guess = (path: string | null) => {
    if (path) void run('personal', () => personalAttachmentGuess(path));
  };

  // Files dragged over the window light the drop zone; a drop goes to the mode shown.
  useEffect(
    () =>
      onDragDrop((e) => {
        if (e.type === 'enter' || e.type === 'over') setDragging(true);
        else if (e.type === 'leave') setDragging(false);
        else {
          setDragging(false);
          if (live.current.action !== null || e.paths.length === 0) return;
          if (live.current.mode === 'personal') guess(e.paths[0]);
          else addFiles(e.paths);
        }
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one drop listener for the dialog's life; it reads the state through live
    [],
  );

  const stored = state.personal?.pattern ?? '';
  const savePattern = () => {
    const trimmed = pattern.trim();
    if (trimmed === stored) return;
    void run('personal', () => personalAttachmentSet(trimmed || null));
  };

  // A pattern chosen on another computer reads no file until its folder is chosen here; the file
  // name with its fields stays as it is.
  const confirmFolder = async (held: PersonalSetting) => {
    const folder = await pickPersonalFolder(held.folder);
    if (!folder) return;
    const name = held.pattern.slice(held.pattern.lastIndexOf('/') + 1);
    void run('personal', () => personalAttachmentSet(joinFolder(folder, name)));
  };

  const changeMode = async (next: Mode) => {
    if (next === mode) return;
    setErrors([]);
    if (next === 'common' && state.personal) {
      if (!(await run('personal', () => personalAttachmentSet(null)))) return;
    }
    setMode(next);
  };

  const rename = async (id: number, current: string) => {
    const answer = await promptText(
      uiText('Renommer la pièce jointe'),
      uiText("Nom vu par les destinataires (l'extension ne change pas) :"),
      current,
    );
    if (answer === null || answer === current) return;
    void run(id, () => attachmentRename(id, answer));
  };

  const upload = async () => {
    const path = await pickUploadFile();
    if (!path) return;
    await run('uploading', () => apiCloudUpload(path), (next) => {
      if (!next.uploaded) return;
      navigator.clipboard.writeText(next.uploaded).then(
        () =>
          onToast(uiText('Fichier déposé en ligne, lien copié : collez-le dans le message depuis l\'éditeur (insérer un lien).'), true),
        () =>
          onToast(uiText('Fichier déposé en ligne : copiez son lien ci-dessous et collez-le dans le message depuis l\'éditeur.'), true),
      );
    });
  };

  const copyLink = (url: string) =>
    navigator.clipboard.writeText(url).then(
      () => onToast(uiText('Lien copié.')),
      () => onToast(uiText('Copie impossible : sélectionnez le lien.')),
    );

  const forget = async (url: string) => {
    try {
      install(await cloudFileForget(url));
    } catch (e) {
      onToast(errorText(e), true);
    }
  };

  const openCommon = async (id: number) => {
    try {
      await attachmentOpen(id);
    } catch (e) {
      onToast(errorText(e), true);
    }
  };

  const total = state.attachments.reduce((s, a) => s + a.size, 0);
  const errorList = errors.length > 0 && (
    <div className="banner warn">
      <ul className="att-errors">
        {errors.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
    </div>
  );
  const spinnerOr = (spinning: boolean, Icon: typeof Upload) =>
    spinning ? <LoaderCircle size={22} className="spin" /> : <Icon size={22} className="ico-dim" />;
  const p = state.personal;

  return (
    <MessageDialog
      icon={Paperclip}
      title={uiText('Pièces jointes')}
      className={`attachments-dialog${dragging ? ' dragging' : ''}`}
      canClose={!busy}
      onClose={onClose}
      footer={
        <>
          <span className="spacer" />
          <button className="btn btn-primary" disabled={busy} onClick={onClose}>
            {uiText('Fermer')}
          </button>
        </>
      }
    >
      <div className="att-modes">
        <label className="radio">
          <input type="radio" name="att-mode" checked={mode === 'common'} disabled={busy} onChange={() => void changeMode('common')} />
          <span>{uiText('Les mêmes fichiers pour tous')}</span>
        </label>
        <label
          className="radio"
          title={state.attachments.length > 0 ? uiText('Retirez d\'abord les pièces jointes communes : les deux ne se combinent pas.') : undefined}
        >
          <input
            type="radio"
            name="att-mode"
            checked={mode === 'personal'}
            disabled={busy || state.attachments.length > 0}
            onChange={() => void changeMode('personal')}
          />
          <span>{uiText('Un fichier par destinataire')}</span>
        </label>
      </div>

      {mode === 'common' ? (
        <section className="att-section">
          <p className="hint">
            {uiText(
              'Les fichiers sont rangés dans le fichier de la campagne et partent avec chaque e-mail. Acceptés : PDF, images (PNG, JPG, GIF), texte et CSV, 1 Mo au plus chacun, 3 fichiers au plus.',
            )}
          </p>
          <div className={`drop-zone${dragging ? ' on' : ''}`}>
            {spinnerOr(action === 'adding', Upload)}
            <span>{desktop ? uiText('Glissez vos fichiers ici, ou') : uiText('Ajoutez vos fichiers :')}</span>
            <button
              className="btn"
              disabled={busy || state.attachments.length >= 3}
              onClick={() => void pickAttachments().then(addFiles)}
            >
              {uiText('Joindre des fichiers…')}
            </button>
          </div>
          {errorList}
          {state.attachments.length === 0 ? (
            <p className="muted">{uiText('Aucune pièce jointe.')}</p>
          ) : (
            <table className="att-table">
              <tbody>
                {state.attachments.map((a) => (
                  <tr key={a.id}>
                    <td className="att-name">{a.fileName}</td>
                    <td className="att-size muted">{sizeText(a.size)}</td>
                    <td className="att-act">
                      <button className="icon-btn" disabled={busy} title={uiText('Ouvrir pour vérifier')} aria-label={uiText('Ouvrir {name}', { name: a.fileName })} onClick={() => void openCommon(a.id)}>
                        <FolderOpen size={15} />
                      </button>
                      <button className="icon-btn" disabled={busy} title={uiText('Renommer')} aria-label={uiText('Renommer {name}', { name: a.fileName })} onClick={() => void rename(a.id, a.fileName)}>
                        <Pencil size={15} />
                      </button>
                      <button className="icon-btn" disabled={busy} title={uiText('Retirer')} aria-label={uiText('Retirer {name}', { name: a.fileName })} onClick={() => void run(a.id, () => attachmentRemove(a.id))}>
                        <Trash2 size={15} />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {total > 0 && <p className="small muted">{uiText('Total : {size}.', { size: sizeText(total) })}</p>}
        </section>
      ) : (
        <section className="att-section">
          <p className="hint">
            {uiText(
              'Pour envoyer à chacun sa facture ou son relevé : le nom des fichiers contient un champ de la liste, par exemple {{Code client}}.pdf. Les fichiers restent sur ce poste, ils ne sont pas rangés dans la campagne : ils doivent être présents au moment de l\'envoi. Un seul fichier par destinataire, 200 Ko au plus (PDF, images, texte ou CSV), 2 000 destinataires au plus par envoi. Un fichier manquant bloque l\'envoi. Disponible seulement dans le logiciel.',
            )}
          </p>
          <div className={`drop-zone${dragging ? ' on' : ''}`}>
            {spinnerOr(action === 'personal', Upload)}
            <span>{desktop ? uiText('Glissez un des fichiers ici, ou') : uiText('Choisissez un des fichiers :')}</span>
            <button className="btn" disabled={busy} onClick={() => void pickOneAttachment().then(guess)}>
              {uiText('Choisir un des fichiers…')}
            </button>
          </div>
          <label className="field">
            <span>{uiText('Chemin des fichiers')}</span>
            <input
              className="wide-input mono"
              spellCheck={false}
              placeholder={uiText('par exemple /Documents/Factures/{{Code client}}.pdf')}
              value={pattern}
              disabled={busy}
              onChange={(e) => setPattern(e.target.value)}
              onBlur={savePattern}
              onKeyDown={(e) => {
                if (e.key === 'Enter') savePattern();
              }}
            />
          </label>
          {errorList}
          {p?.held ? (
            <div className="banner warn att-held">
              <div>{p.problem}</div>
              <button className="btn" disabled={busy} onClick={() => void confirmFolder(p)}>
                <FolderOpen size={15} />
                {uiText('Choisir le dossier…')}
              </button>
            </div>
          ) : p?.problem ? (
            <div className="banner warn">{p.problem}</div>
          ) : (
            p && (
              <div className={`banner ${personalBlocks(p) ? 'warn' : 'ok'}`}>
                <div>{personalSummary(p)}</div>
                {p.issues.length > 0 && (
                  <ul className="att-issues">
                    {p.issues.map((i, k) => (
                      <li key={k}>
                        {i.file
                          ? uiText('{email} : {file}, {reason}', { email: i.email, file: i.file, reason: i.reason })
                          : uiText('{email} : {reason}', { email: i.email, reason: i.reason })}
                      </li>
                    ))}
                    {p.issueCount > p.issues.length && (
                      <li>{uiText('… et {n} autres.', { n: formatNumber(p.issueCount - p.issues.length) })}</li>
                    )}
                  </ul>
                )}
              </div>
            )
          )}
          {p?.example && (
            <p className="small">
              {uiText('Exemple : {email} recevra « {file} » ({size}).', {
                email: p.example.email,
                file: lastPart(p.example.file),
                size: sizeText(p.example.size),
              })}
            </p>
          )}
          {p && p.testMissing.length > 0 && (
            <p className="small warn-text">
              {uiText(
                'Envoi de test : les adresses de test doivent être dans la liste, chacune reçoit son propre fichier. Absentes : {emails}.',
                { emails: p.testMissing.join(', ') },
              )}
            </p>
          )}
        </section>
      )}

      <section className="att-section att-cloud">
        <h3 className="md-heading">
          <Link2 size={15} className="ico-violet" />
          {uiText("Un lien plutôt qu'un fichier")}
        </h3>
        <p className="hint">
          {uiText(
            'Déposez le fichier en ligne et mettez son lien dans le message : le message reste léger, arrive mieux en boîte de réception, et le fichier peut être lourd ou d\'un autre type. Le lien est copié : collez-le dans le message depuis l\'éditeur.',
          )}
        </p>
        <button className="btn" disabled={busy} onClick={() => void upload()}>
          {action === 'uploading' ? <LoaderCircle size={14} className="spin" /> : <Upload size={14} />}
          {uiText('Déposer un fichier en ligne…')}
        </button>
        {state.cloudFiles.length > 0 && (
          <table className="att-table">
            <tbody>
              {state.cloudFiles.map((c) => (
                <tr key={c.url}>
                  <td className="att-name">
                    {c.name}
                    <div className="small dim att-url">{c.url}</div>
                  </td>
                  <td className="att-size muted">{sizeText(c.size)}</td>
                  <td className="att-act">
                    <button className="icon-btn" title={uiText('Copier le lien')} aria-label={uiText('Copier le lien de {name}', { name: c.name })} onClick={() => void copyLink(c.url)}>
                      <Copy size={15} />
                    </button>
                    <button className="icon-btn" title={uiText('Ouvrir dans le navigateur')} aria-label={uiText('Ouvrir {name}', { name: c.name })} onClick={() => openUrl(c.url).catch((e) => onToast(errorText(e), true))}>
                      <ExternalLink size={15} />
                    </button>
                    <button className="icon-btn" title={uiText('Retirer de cette liste (le fichier reste en ligne)')} aria-label={uiText('Retirer {name} de la liste', { name: c.name })} onClick={() => void forget(c.url)}>
                      <X size={15} />
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
    </MessageDialog>
  );
}

/** The page's strip text for a count of files found. */
export function foundText(n: number): string {
  return pluralText(n, '{n} fichier trouvé', '{n} fichiers trouvés');
}
