// Step 2 of the workspace: the sender, the sender's name and the subject typed here, the message's
// HTML as composed in the editor window, and the dialogs of the message. Typed fields are saved
// 400 ms after the last keystroke, and at once when a field or the page is left.
import { FilePlus2, Paperclip, PenLine, Settings } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { apiSenders, asList, asObject, attachmentsList, errorText, messageSet } from '../bridge';
import type { DocInfo, Message } from '../bridge/generated';
import { ribbonDialogs } from '../app/ribbonDialogs';
import { uiText } from '../text';
import { readAttachmentsState, type AttachmentsState } from './attachmentsState';
import { AttachmentsDialog, foundText } from './AttachmentsDialog';
import { FunctionsEditor } from './FunctionsEditor';
import { MergeInput } from './MergeInput';
import { MessageFrame } from './MessageFrame';
import { fieldValue, makeMessageSaver, type MessageSaver } from './messageSaver';
import { OptionsDialog, type SenderLists } from './OptionsDialog';
import { lastPart, sizeText } from './sizes';

export interface MessagePageProps {
  info: DocInfo;
  version: number;
  onInfo(info: DocInfo): void;
  onToast(text: string, long?: boolean): void;
  onEditor?(newMessage: boolean): void;
  setFlush?(flush: (() => Promise<void>) | null): void;
  email?: string;
}

type OpenDialog = null | 'options' | 'attachments' | 'functions' | 'senders';

export interface SenderChoice {
  value: string;
  label: string;
  disabled?: boolean;
}

/** No sender, the validated senders, those waiting (not selectable), then the message's own sender when unknown. */
export function senderChoices(current: string | null | undefined, senders: SenderLists): SenderChoice[] {
  const choices: SenderChoice[] = [{ value: '', label: uiText('(choisir un expéditeur)') }];
  for (const s of senders.ok) choices.push({ value: s, label: s });
  for (const s of senders.pending)
    choices.push({ value: `pending:${s}`, label: uiText('{sender} (en attente de validation)', { sender: s }), disabled: true });
  if (current && !senders.ok.includes(current) && !senders.pending.includes(current))
    choices.push({ value: current, label: uiText('{sender} (non validé sur ce compte)', { sender: current }) });
  return choices;
}

const addresses = (v: unknown) => asList(v).map((e) => String(e));

export function MessagePage({ info, version, onInfo, onToast, onEditor, setFlush, email }: MessagePageProps) {
  const cb = useRef({ onInfo, onToast });
  cb.current = { onInfo, onToast };
  const [edited, setEdited] = useState<Message>(info.message);
  const saver = useMemo<MessageSaver>(
    () =>
      makeMessageSaver(info.message, {
        send: (m) => messageSet(m),
        apply: (next) => cb.current.onInfo(next),
        fail: (e) => cb.current.onToast(errorText(e), true),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one saver for the page's life; later messages come through sync
    [],
  );
  const [senders, setSenders] = useState<SenderLists>({ ok: [], pending: [] });
  const [sendersRead, setSendersRead] = useState(false);
  const [files, setFiles] = useState<AttachmentsState | null>(null);
  const [dialog, setDialog] = useState<OpenDialog>(null);

  // The shell saves pending edits before it saves, closes or replaces the campaign; leaving the
  // page saves them too.
  useEffect(() => {
    setFlush?.(() => saver.flush());
    return () => {
      setFlush?.(null);
      void saver.flush();
      saver.dispose();
    };
  }, [saver, setFlush]);

  // A message from elsewhere (the editor, an undo, another campaign) replaces the edited one.
  useEffect(() => {
    if (saver.sync(info.message)) setEdited(info.message);
  }, [version, info.message, saver]);

  const readSenders = () =>
    apiSenders().then(
      (r) => {
        const o = asObject(r);
        setSenders({ ok: addresses(o.OK), pending: addresses(o.PENDING) });
        setSendersRead(true);
      },
      (e) => {
        cb.current.onToast(errorText(e), true);
      },
    );
  const readFiles = () =>
    attachmentsList().then(
      (r) => setFiles(readAttachmentsState(r)),
      () => {},
    );
  useEffect(() => {
    void readSenders();
    void readFiles();
  }, []);

  const change = (patch: Partial<Message>) => {
    const next = { ...saver.edited(), ...patch };
    setEdited(next);
    saver.edit(next);
  };
  const closeDialog = () => {
    const was = dialog;
    setDialog(null);
    void readFiles();
    if (was === 'senders') void readSenders();
  };

  const html = edited.html ?? '';
  const hasHtml = html.trim() !== '';
  const fromEmail = edited.fromEmail ?? '';
  const choices = senderChoices(edited.fromEmail, senders);
  const personal = files?.personal ?? null;
  const common = files?.attachments ?? [];
  const known = senders.ok.includes(fromEmail) || senders.pending.includes(fromEmail);

  const attachmentsLabel =
    uiText('Pièces jointes') +
    (personal ? ` (${uiText('1 par destinataire')})` : common.length > 0 ? ` (${common.length})` : '');

  return (
    <div className="message-page">
      <div className="mp-form">
        <label htmlFor="mp-from">{uiText('Expéditeur (e-mail) :')}</label>
        <div className="mp-row">
          <select
            id="mp-from"
            data-show="fromEmail"
            value={fromEmail}
            onChange={(e) => change({ fromEmail: fieldValue(e.target.value) })}
          >
            {choices.map((c) => (
              <option key={c.value} value={c.value} disabled={c.disabled}>
                {c.label}
              </option>
            ))}
          </select>
          <button className="btn" title={uiText('Ajouter ou supprimer des expéditeurs du compte')} onClick={() => setDialog('senders')}>
            {uiText('Gérer…')}
          </button>
        </div>
        <label htmlFor="mp-name">{uiText("Nom de l'expéditeur :")}</label>
        <input
          id="mp-name"
          className="wide-input"
          data-show="fromName"
          value={edited.fromName ?? ''}
          onChange={(e) => change({ fromName: fieldValue(e.target.value) })}
          onBlur={() => void saver.flush()}
        />
        <span className="mp-label">{uiText('Sujet du message :')}</span>
        <MergeInput
          label={uiText('Sujet du message :')}
          show="subject"
          emoji
          value={edited.subject ?? ''}
          onChange={(v) => change({ subject: fieldValue(v) })}
          onBlur={() => void saver.flush()}
          columns={info.columns ?? []}
          functions={info.functions ?? []}
          dateFields={info.dateFields ?? []}
          onManageFunctions={() => setDialog('functions')}
        />
      </div>

      <div className="mp-box">
        <div className="mp-toolbar">
          <button
            className="btn"
            title={uiText("Nouveau message : partir d'un modèle, d'une page blanche ou de votre HTML")}
            onClick={() => onEditor?.(true)}
          >
            <FilePlus2 size={15} />
            {uiText('Nouveau')}
          </button>
          {hasHtml && (
            <button className="btn" title={uiText("Ouvrir le message dans l'éditeur")} onClick={() => onEditor?.(false)}>
              <PenLine size={15} />
              {uiText('Modifier')}
            </button>
          )}
          <span className="spacer" />
          <button className="btn" data-show="attachments" onClick={() => setDialog('attachments')}>
            <Paperclip size={15} />
            {attachmentsLabel}
          </button>
          <button
            className="btn"
            data-show="options"
            title={uiText("Options du message : adresse de réponse, date d'expiration, suivi des visites (UTM)")}
            onClick={() => setDialog('options')}
          >
            <Settings size={15} />
            {uiText('Options')}
          </button>
        </div>
        {(personal || common.length > 0) && (
          <button className="mp-strip" title={uiText('Pièces jointes')} onClick={() => setDialog('attachments')}>
            <Paperclip size={13} />
            {personal ? (
              <>
                <span>{uiText('Un fichier par destinataire : {file}', { file: lastPart(personal.pattern) })}</span>
                {personal.problem ? (
                  <span className="warn-text">{personal.problem}</span>
                ) : personal.issueCount > 0 || personal.recipients > 2000 ? (
                  <span className="warn-text">
                    {uiText("fichiers trouvés : {found} sur {total}, l'envoi est bloqué", {
                      found: personal.found,
                      total: personal.recipients,
                    })}
                  </span>
                ) : (
                  <span className="dim">{foundText(personal.found)}</span>
                )}
              </>
            ) : (
              common.map((a) => (
                <span key={a.id}>
                  {a.fileName} <span className="dim">({sizeText(a.size)})</span>
                </span>
              ))
            )}
          </button>
        )}
        {hasHtml ? (
          <MessageFrame html={html} title={uiText('Aperçu du message')} className="mp-frame" markable show="imagesNoAlt" />
        ) : (
          <div className="mp-empty">
            <h2>{uiText('Pas encore de message')}</h2>
            <p className="muted">
              {uiText("Cliquez sur le bouton ci-dessous pour charger un modèle ou partir d'une page blanche.")}
            </p>
            <button className="btn btn-primary btn-big" onClick={() => onEditor?.(true)}>
              {uiText('Créer le message')}
            </button>
          </div>
        )}
      </div>

      {dialog === 'options' && (
        <OptionsDialog
          replyTo={edited.replyTo ?? null}
          senders={sendersRead ? senders : null}
          onReplyTo={(replyTo) => {
            change({ replyTo });
            void saver.flush();
          }}
          onInfo={onInfo}
          onToast={onToast}
          onClose={closeDialog}
        />
      )}
      {dialog === 'attachments' && <AttachmentsDialog onInfo={onInfo} onToast={onToast} onClose={closeDialog} />}
      {dialog === 'functions' && (
        <FunctionsEditor
          columns={info.columns ?? []}
          dateFields={info.dateFields ?? []}
          onInfo={onInfo}
          onToast={onToast}
          onClose={closeDialog}
        />
      )}
      {dialog === 'senders' &&
        ribbonDialogs.senders.open(closeDialog, {
          info: { ...info, message: { ...info.message, fromEmail: known ? null : edited.fromEmail } },
          applyInfo: onInfo,
          refreshAccount: () => {},
          email: email ?? '',
        })}
    </div>
  );
}

