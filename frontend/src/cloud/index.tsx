// The Cloud flows of the shell: open from the Cloud, save to the campaign's Cloud place, save as
// in the Cloud, with the browser, the transfer dialog and the questions a conflict asks. The
// dialogs draw in a root of their own, above the page.
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { setCloudFlows } from '../app/shell/AppShell';
import type { CloudFlows, DocInfo, FlowContext, Flows } from '../app/flows';
import { docOpenCloud, docSaveAsCloud, docSaveCloud, errorText } from '../bridge';
import { formatDateTime } from '../dates';
import { uiText } from '../text';
import './cloud.css';
import { askUser } from '../ui/dialogs';
import { runBusy, showNotice } from '../ui/notice';
import { CloudBrowser, type BrowserAnswer, type CloudBrowserProps } from './CloudBrowser';
import { CloudTransferDialog, type CloudTransferProps } from './CloudTransferDialog';
import type { CloudConflictReply, CloudSavedAs, CloudSaveReply } from '../bridge/generated';

interface HostState {
  browser: (CloudBrowserProps & { seq: number }) | null;
  transfer: (CloudTransferProps & { seq: number }) | null;
}
let state: HostState = { browser: null, transfer: null };
let seq = 0;
const listeners = new Set<() => void>();
function update(next: Partial<HostState>) {
  state = { ...state, ...next };
  for (const l of [...listeners]) l();
}

function CloudHost() {
  const s = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => state,
  );
  return (
    <>
      {s.browser && <CloudBrowser key={s.browser.seq} {...s.browser} />}
      {s.transfer && <CloudTransferDialog key={s.transfer.seq} {...s.transfer} />}
    </>
  );
}

let mounted = false;
function mountHost() {
  if (mounted || typeof document === 'undefined') return;
  mounted = true;
  const el = document.createElement('div');
  el.id = 'cloud-dialogs';
  document.body.appendChild(el);
  createRoot(el).render(<CloudHost />);
}

export function browse(props: Omit<CloudBrowserProps, 'onAnswer'>): Promise<BrowserAnswer> {
  mountHost();
  return new Promise((resolve) => {
    seq += 1;
    update({
      browser: {
        ...props,
        seq,
        onAnswer: (answer) => {
          update({ browser: null });
          resolve(answer);
        },
      },
    });
  });
}

/** Runs `operation` with the transfer dialog shown (after its delay) until it settles. */
export async function withTransfer<T>(props: CloudTransferProps, operation: () => Promise<T>): Promise<T> {
  mountHost();
  seq += 1;
  const mine = seq;
  update({ transfer: { ...props, seq: mine } });
  try {
    return await operation();
  } finally {
    if (state.transfer?.seq === mine) update({ transfer: null });
  }
}

/** What doc_save_cloud and doc_save_as_cloud answer: the saved campaign, or the conflict found first. */
type SaveReply = CloudSaveReply | CloudConflictReply | CloudSavedAs;
type Saved = { info: DocInfo; cleared?: boolean };
type Answer = Saved | 'other' | 'local' | null;

/** One Cloud save with its questions: a failure offers this computer, a conflict asks first. */
export async function saveWithConflicts(run: (overwrite: boolean) => Promise<SaveReply>): Promise<Answer> {
  let overwrite = false;
  for (;;) {
    let reply: SaveReply;
    try {
      reply = await withTransfer({ title: uiText('Enregistrement dans le Cloud'), direction: 'upload' }, () => run(overwrite));
    } catch (e) {
      const answer = await askUser({
        title: uiText('Enregistrement dans le Cloud impossible'),
        text: `${errorText(e)}\n\n${uiText("La campagne n'a pas été enregistrée : vous pouvez l'enregistrer sur cet ordinateur.")}`,
        warning: true,
        buttons: [
          { id: 'local', label: uiText("Enregistrer sur l'ordinateur…"), primary: true },
          { id: 'close', label: uiText('Fermer') },
        ],
      });
      return answer === 'local' ? 'local' : null;
    }
    if (reply.conflict === null) return reply;
    const name = reply.conflict.remote.name;
    const when = formatDateTime(reply.conflict.remote.modifiedAt ?? null, 'short', uiText('date inconnue'));
    const changed = reply.conflict.kind === 'changed';
    const answer = await askUser({
      title: changed ? uiText('Campagne modifiée dans le Cloud') : uiText('Remplacer la campagne ?'),
      text: changed
        ? uiText(
            "« {name} » a été remplacée dans le Cloud depuis que vous l'avez ouverte (version du {when}, enregistrée depuis un autre poste ou l'appli web). L'écraser ferait perdre cette version.",
            { name, when },
          )
        : uiText('Une campagne « {name} » existe déjà dans ce dossier du Cloud (enregistrée le {when}). La remplacer par celle-ci ?', {
            name,
            when,
          }),
      warning: true,
      buttons: [
        { id: 'overwrite', label: changed ? uiText('Écraser') : uiText('Remplacer'), danger: true },
        { id: 'other', label: uiText('Enregistrer sous un autre nom…') },
        { id: 'cancel', label: uiText('Annuler') },
      ],
      focus: 'cancel',
    });
    if (answer === 'overwrite') {
      overwrite = true;
      continue;
    }
    return answer === 'other' ? 'other' : null;
  }
}

export function makeCloudFlows(ctx: FlowContext, flows: () => Flows): CloudFlows {
  const placeOf = (d: DocInfo | null) => d?.cloud ?? d?.suggestedCloud ?? null;

  async function openEntry(folder: string, name: string, account: unknown): Promise<void> {
    if (!(await flows().confirmUnsaved())) return;
    // A campaign of the previous generation is converted on the way in, under a name the user gives.
    const legacy = name.toLowerCase().endsWith('.emailing');
    let newName: string | null = null;
    if (legacy) {
      newName = (await ctx.askConvertName?.(name, true)) ?? null;
      if (!newName) return;
    }
    const busy = legacy ? uiText("Conversion de l'ancienne campagne…") : uiText('Ouverture depuis le Cloud…');
    const transfer: CloudTransferProps = legacy
      ? { title: uiText("Conversion de l'ancienne campagne"), direction: 'download', openingText: uiText('Conversion au nouveau format…') }
      : { title: uiText('Ouverture depuis le Cloud'), direction: 'download' };
    const download = (older: boolean) =>
      runBusy(busy, () =>
        withTransfer(transfer, () => docOpenCloud(folder, name, typeof account === 'string' ? account : null, newName, older)),
      );
    // A recovery copy of this Cloud campaign is offered first, as for a file on this computer.
    const reply = await flows().recoveryFirst(await download(false), () => download(true));
    if (!reply) return;
    const info = 'info' in reply ? reply.info : reply;
    ctx.applyNewDocument(info);
    if ('report' in reply && reply.report) {
      ctx.showConversionReport?.(name, reply.report);
      return;
    }
    await flows().anonymizeOffer();
  }

  async function open(start: string): Promise<void> {
    const chosen = await browse({ mode: 'open', start, openPlace: ctx.current()?.cloud ?? null, onInfo: ctx.applyInfo });
    if (chosen) await openEntry(chosen.folder, chosen.name, null);
  }

  async function save(): Promise<boolean> {
    const answer = await saveWithConflicts((overwrite) => docSaveCloud(null, null, overwrite));
    if (answer === 'other') return flows().save(true, 'cloud');
    if (answer === 'local') return flows().save(true, 'local');
    if (!answer) return false;
    ctx.applyInfo(answer.info);
    showNotice(uiText('« {name} » enregistrée dans le Cloud.', { name: answer.info.fileName }));
    return true;
  }

  async function saveAs(): Promise<boolean> {
    for (;;) {
      const doc = ctx.current();
      if (!doc) return false;
      const place = placeOf(doc);
      const chosen = await browse({
        mode: 'save',
        start: place?.folder ?? '/',
        name: doc.fileName,
        openPlace: doc.cloud ?? null,
        onInfo: ctx.applyInfo,
      });
      if (!chosen) return false;
      const source = doc.fileName;
      const answer = await saveWithConflicts((overwrite) => docSaveAsCloud(chosen.folder, chosen.name, overwrite));
      if (answer === 'other') continue;
      if (answer === 'local') return flows().save(true, 'local');
      if (!answer) return false;
      if (answer.cleared) {
        ctx.applyNewDocument(answer.info);
        showNotice(
          uiText(
            '« {name} » enregistrée dans le Cloud comme nouvelle campagne, sans les envois ni les résultats de « {source} », qui les garde.',
            { name: answer.info.fileName, source },
          ),
          true,
        );
      } else {
        ctx.applyInfo(answer.info);
        showNotice(uiText('« {name} » enregistrée dans le Cloud.', { name: answer.info.fileName }));
      }
      return true;
    }
  }

  return { open, openEntry, save, saveAs };
}

setCloudFlows(makeCloudFlows);
