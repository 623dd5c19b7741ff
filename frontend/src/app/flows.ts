// The document flows: start-up, new, open, save, close, recovery, anonymisation, quit and
// sign-out. They always read the current document from the shell after each await, never from
// a copy taken before. Cloud places plug in through `cloud`; without it every flow is local.
import {
  anonymizeCheck,
  anonymizeRun,
  destroy,
  docClose,
  docNew,
  docOpen,
  docOpenOlder,
  docSave,
  docSaveAs,
  docSaveConflict,
  docSaveElsewhere,
  docUnsavedSent,
  isLegacyFile,
  legacyImport,
  pickCampaignSavePath,
  pickCampaignToOpen,
  recentsList,
  takeLaunchFiles,
  workDiscard,
  workOrphans,
  workRecover,
  callDoc,
  followupCreate,
  setCampaignsFolderSource,
  checkUpdate,
  installUpdate,
  startRollback,
} from '../bridge';
import { cachedOptions, fetchOptions } from '../options/optionsCopy';
import { PRODUCT_VERSION } from './StatusBar';
import { formatDate, formatDateTime } from '../dates';
import { formatNumber, pluralText, uiText } from '../text';
import { askUser } from '../ui/dialogs';
import { runBusy, showError, showNotice } from '../ui/notice';

export interface CloudRef {
  account?: unknown;
  folder: string;
  name: string;
}

import type { AnonymizeCheck, DocInfo, LegacyReport, RecentFile, RecoveryCopy, RecoveryOffer, SaveConflict } from '../bridge/generated';

/** doc_open and doc_open_cloud answer this in place of the campaign when a recovery copy is newer. */
const isRecoveryOffer = (reply: object): reply is RecoveryOffer => 'recovery' in reply;
export type { DocInfo };

/** One campaign of the recent list. */
export type RecentEntry = RecentFile;

/** What the Cloud browser and transfers add to the flows, once they are built. */
export interface CloudFlows {
  open(start: string): Promise<void>;
  openEntry(folder: string, name: string, account: unknown): Promise<void>;
  save(): Promise<boolean>;
  saveAs(): Promise<boolean>;
}

export interface FlowContext {
  current(): DocInfo | null;
  applyInfo(info: DocInfo): void;
  applyNewDocument(info: DocInfo): void;
  /** The core has closed the campaign: the page shows none until the next is applied. */
  forgetDocument(): void;
  showHome(show: boolean): void;
  /** Whether the home page shows (a failed return to the previous version shows it again). */
  homeShown?(): boolean;
  closeBackstage(): void;
  account(): string;
  /** Pending edits of the message page reach the core. */
  flush(): Promise<void>;
  editorOpen(): boolean;
  closeEditor(confirm: boolean): Promise<boolean>;
  askWhere?(kind: 'open' | 'save', name: string, preferCloud: boolean): Promise<'local' | 'cloud' | null>;
  cloud?: CloudFlows;
  /** The name of the campaign a previous-generation file becomes, or null when the user declines. */
  askConvertName?(source: string, cloud: boolean): Promise<string | null>;
  showConversionReport?(source: string, report: LegacyReport): void;
  showLegacyNotice?(): Promise<void>;
  /** Questions are about to be asked at start, before any campaign: the shell draws its home page behind them. */
  askingAtStart?(): void;
  checkUpdates?(): Promise<void>;
  leave(again: boolean): void;
}

const fileNameOf = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// Recovery copies put off with "Plus tard" are asked about again at the next start of the
// application, not at every sign-in of this one; a copy changed since is asked about again.
const putOff = new Set<string>();
const putOffKey = (o: RecoveryCopy) => `${o.id}\n${o.modifiedAt ?? ''}`;

export function makeFlows(ctx: FlowContext) {
  const hasPlace = (d: DocInfo | null) => !!d && (!!d.path || !!d.cloud);
  const prefersCloud = (d: DocInfo | null) => !!d && (!!d.cloud || !!d.suggestedCloud);

  async function sendingRunning(): Promise<boolean> {
    try {
      const progress = await callDoc('send_progress');
      if (progress === null || progress === undefined) return false;
      showError(uiText('Un envoi est en cours : attendez qu\'il se termine avant de fermer ou de changer de campagne.'));
      return true;
    } catch {
      return false;
    }
  }

  async function closeDocument(): Promise<boolean> {
    try {
      await docClose();
      return true;
    } catch (e) {
      showError(e);
      return false;
    }
  }

  async function confirmUnsaved(): Promise<boolean> {
    if (ctx.editorOpen()) {
      await ctx.closeEditor(true);
      if (ctx.editorOpen()) return false;
    }
    await ctx.flush();
    const doc = ctx.current();
    if (!doc) return true;
    // The core knows of a sending that just ended before this page's copy of the document does:
    // its answer decides, whatever the copy says.
    const unsent = await unsavedSent();
    if (unsent <= 0 && !doc.dirty) return true;
    const answer =
      unsent > 0
        ? await askSendingFirst(doc, unsent)
        : await askUser({
            title: uiText('Enregistrer les modifications ?'),
            text: uiText('La campagne « {name} » a été modifiée depuis le dernier enregistrement.', { name: doc.fileName }),
            buttons: [
              { id: 'save', label: uiText('Enregistrer'), primary: true },
              { id: 'discard', label: uiText('Ne pas enregistrer') },
              { id: 'cancel', label: uiText('Annuler') },
            ],
          });
    if (answer === 'save') return save();
    return answer === 'discard';
  }

  // Recipients reached by a sending the campaign's file does not hold yet.
  async function unsavedSent(): Promise<number> {
    try {
      const n = Number(await docUnsavedSent());
      return Number.isFinite(n) ? n : 0;
    } catch {
      return 0; // the plain question still asks to save
    }
  }

  // Leaving the file without its sending would let a later sending from that file reach the same
  // people again, so the question says how many.
  function askSendingFirst(doc: DocInfo, unsent: number): Promise<string | null> {
    return askUser({
      title: uiText("Enregistrer l'envoi ?"),
      text: pluralText(
        unsent,
        "Le fichier de « {name} » ne sait pas encore que {n} destinataire a reçu le message : sans enregistrer, un prochain envoi depuis ce fichier pourrait le lui envoyer une seconde fois.",
        "Le fichier de « {name} » ne sait pas encore que {n} destinataires ont reçu le message : sans enregistrer, un prochain envoi depuis ce fichier pourrait le leur envoyer une seconde fois.",
        { name: doc.fileName },
      ),
      warning: true,
      buttons: [
        { id: 'save', label: uiText('Enregistrer'), primary: true },
        { id: 'discard', label: uiText('Ne pas enregistrer'), danger: true },
        { id: 'cancel', label: uiText('Annuler') },
      ],
      focus: 'save',
    });
  }

  // A save elsewhere leaves the file or Cloud copy the campaign came from, which whoever opens it
  // next sends from: a sending it does not hold yet is saved there first, or left out only when
  // the user says so.
  async function keepSendingInFile(doc: DocInfo): Promise<boolean> {
    const unsent = await unsavedSent();
    if (unsent <= 0) return true;
    const answer = await askSendingFirst(doc, unsent);
    if (answer === 'save') return save();
    return answer === 'discard';
  }

  async function createNew(): Promise<boolean> {
    const info = await runBusy(uiText('Nouvelle campagne…'), () => docNew());
    if (!info) return false;
    ctx.applyNewDocument(info);
    return true;
  }

  async function newCampaign(): Promise<void> {
    if (!(await confirmUnsaved())) return;
    await createNew();
  }

  async function closeToHome(): Promise<void> {
    if (!(await confirmUnsaved())) return;
    const doc = ctx.current();
    if (doc && !hasPlace(doc) && !doc.dirty && doc.counts.total === 0) {
      ctx.closeBackstage();
      ctx.showHome(true);
      return;
    }
    const info = await runBusy(uiText('Fermeture de la campagne…'), () => docNew());
    if (!info) return;
    ctx.applyNewDocument(info);
    ctx.showHome(true);
  }

  async function anonymizeOffer(): Promise<void> {
    let check: AnonymizeCheck;
    try {
      check = await anonymizeCheck();
    } catch {
      return;
    }
    if (!check.due) return;
    // Emptying a list cannot be taken back once saved: the user is always asked, even when the
    // option says not to; the option then only puts the focus on "Anonymiser".
    const rows = check.rows;
    const when = formatDate(check.lastSendingAt, 'short', '?');
    const answer = await askUser({
      title: uiText('Anonymiser cette campagne ?'),
      text: pluralText(
        rows,
        "Son dernier envoi date du {when} (plus de {months} mois). L'anonymisation efface la liste de {n} destinataire et les adresses de l'historique ; les comptages d'envoi restent. La campagne est ensuite enregistrée.",
        "Son dernier envoi date du {when} (plus de {months} mois). L'anonymisation efface la liste des {n} destinataires et les adresses de l'historique ; les comptages d'envoi restent. La campagne est ensuite enregistrée.",
        { when, months: check.months },
      ),
      warning: true,
      buttons: [
        { id: 'run', label: uiText('Anonymiser'), danger: true },
        { id: 'later', label: uiText('Plus tard') },
      ],
      focus: check.ask === false ? 'run' : undefined,
    });
    if (answer !== 'run') return;
    const reply = await runBusy(uiText('Anonymisation…'), () => anonymizeRun());
    if (!reply) return;
    ctx.applyInfo(reply.info);
    const removed = Number(reply.removed) || 0;
    showNotice(
      pluralText(removed, 'Campagne anonymisée : {n} destinataire effacé.', 'Campagne anonymisée : {n} destinataires effacés.'),
      true,
    );
    const doc = ctx.current();
    if (doc?.cloud && doc.dirty) await save();
  }

  /**
   * The core answers {recovery} rather than open a campaign whose recovery copy a stopped
   * Ruvarivedo left: the copy knows what the file does not (its edits, or who an interrupted sending
   * reached, which the copy says by a sending left in progress).
   * It is offered first; the older file is opened only when chosen, with a plain warning.
   * Answers the DocInfo to show, or null.
   */
  async function recoveryFirst<T extends object>(
    reply: T | RecoveryOffer | undefined,
    openOlder: () => Promise<T | RecoveryOffer | null | undefined>,
  ): Promise<T | DocInfo | null> {
    if (!reply) return null;
    if (!isRecoveryOffer(reply)) return reply;
    const o = reply.recovery;
    const when = formatDateTime(o.modifiedAt, 'short', uiText('date inconnue'));
    const answer = await askUser({
      title: uiText('Une version plus récente existe'),
      // The copy says what it holds: a sending left in progress, or only edits.
      text: o.interruptedSending
        ? uiText(
            "Ruvarivedo s'est arrêté alors que « {name} » était ouverte (dernière modification le {when}). Sa copie de récupération sait ce que le fichier ignore, notamment à qui un envoi interrompu est déjà parti : récupérez-la, puis enregistrez-la.",
            { name: o.fileName, when },
          )
        : uiText(
            "Ruvarivedo s'est arrêté alors que « {name} » était ouverte (dernière modification le {when}). Sa copie de récupération garde des modifications que le fichier enregistré n'a pas : récupérez-la, puis enregistrez-la.",
            { name: o.fileName, when },
          ),
      warning: true,
      buttons: [
        { id: 'recover', label: uiText('Récupérer'), primary: true },
        { id: 'older', label: uiText('Ouvrir le fichier enregistré'), danger: true },
        { id: 'cancel', label: uiText('Annuler') },
      ],
      focus: 'recover',
    });
    if (answer === 'recover') {
      const info = await runBusy(uiText('Récupération…'), () => workRecover(o.id), o.fileName);
      // Raised before the copy is shown in place of the open campaign: about the copy.
      if (info)
        showNotice(uiText('« {name} » récupérée : enregistrez-la pour conserver ces modifications.', { name: o.fileName }), true, {
          campaign: o.fileName,
        });
      return info ?? null;
    }
    if (answer !== 'older') return null;
    const older = await openOlder();
    // The saved file itself: a second offer is no file to open.
    const info = older && !isRecoveryOffer(older) ? older : null;
    // Raised before the file is shown in place of the open campaign: about the file opened.
    if (info)
      showNotice(
        o.interruptedSending
          ? uiText(
              "Fichier enregistré ouvert sans la copie de récupération : les destinataires de l'envoi interrompu peuvent vous être proposés de nouveau et recevoir le message deux fois. Vérifiez l'historique de votre espace en ligne avant d'envoyer.",
            )
          : uiText(
              "Fichier enregistré ouvert sans la copie de récupération : les modifications qu'elle gardait n'y sont pas.",
            ),
        true,
        { campaign: o.fileName },
      );
    return info ?? null;
  }

  /** A file of the previous generation becomes a new, unsaved campaign; the old file stays as it is. */
  async function convertFile(path: string): Promise<void> {
    const source = fileNameOf(path);
    const newName = await ctx.askConvertName!(source, false);
    if (!newName) return;
    const reply = await runBusy(uiText("Conversion de l'ancienne campagne…"), () => legacyImport(path, newName), source);
    if (!reply) return;
    ctx.applyNewDocument(reply.info);
    if (reply.report) ctx.showConversionReport?.(source, reply.report);
  }

  async function openPath(path: string): Promise<void> {
    if (!(await confirmUnsaved())) return;
    if (isLegacyFile(path) && ctx.askConvertName) {
      await convertFile(path);
      return;
    }
    // A failure to open is about that file, not the campaign still shown.
    const reply = await runBusy(uiText('Ouverture…'), () => docOpen(path), fileNameOf(path));
    const info = await recoveryFirst(reply, () => runBusy(uiText('Ouverture…'), () => docOpenOlder(path), fileNameOf(path)));
    if (!info) return;
    ctx.applyNewDocument(info);
    await anonymizeOffer();
  }

  async function open(): Promise<void> {
    const doc = ctx.current();
    let where: 'local' | 'cloud' | null = 'local';
    if (ctx.cloud && ctx.askWhere) where = await ctx.askWhere('open', '', prefersCloud(doc));
    if (where === null) return;
    if (where === 'cloud' && ctx.cloud) {
      const place = ctx.current()?.cloud ?? ctx.current()?.suggestedCloud;
      await ctx.cloud.open(place?.folder ?? '/');
      return;
    }
    const path = await pickCampaignToOpen(doc?.path ?? (await lastLocalCampaign()));
    if (path) await openPath(path);
  }

  async function openCloud(): Promise<void> {
    const place = ctx.current()?.cloud ?? ctx.current()?.suggestedCloud;
    await ctx.cloud?.open(place?.folder ?? '/');
  }

  async function openRecent(entry: RecentEntry): Promise<void> {
    if (entry.cloud) {
      if (ctx.cloud) await ctx.cloud.openEntry(entry.cloud.folder, entry.cloud.name, entry.cloud.account);
      return;
    }
    await openPath(entry.path);
  }

  async function save(saveAs = false, forced: 'local' | 'cloud' | null = null): Promise<boolean> {
    await ctx.flush();
    let doc = ctx.current();
    if (!doc) return false;
    if (!saveAs && doc.path && !forced) {
      const over = await askOverOthers(doc);
      if (over === 'cancel') return false;
      if (over === 'elsewhere') return saveElsewhere();
      const info = await runBusy(uiText('Enregistrement…'), () => docSave(over === 'replace'));
      if (!info) return false;
      ctx.applyInfo(info);
      showNotice(uiText('« {name} » enregistré.', { name: info.fileName }));
      return true;
    }
    if (!saveAs && doc.cloud && !forced && ctx.cloud) return ctx.cloud.save();
    let place: 'local' | 'cloud' | null = forced ?? 'local';
    if (!forced && ctx.cloud && ctx.askWhere) place = await ctx.askWhere('save', doc.fileName, prefersCloud(doc));
    if (place === null) return false;
    if (hasPlace(doc) && ctx.editorOpen()) {
      await ctx.closeEditor(true);
      if (ctx.editorOpen() || !ctx.current()) return false;
    }
    if (place === 'cloud' && ctx.cloud) {
      // Saved to the Cloud, a campaign that has its file becomes a new one, and one from the
      // Cloud leaves its copy there.
      if (hasPlace(doc) && !(await keepSendingInFile(doc))) return false;
      return ctx.cloud.saveAs();
    }
    doc = ctx.current();
    if (!doc) return false;
    const picked = await pickCampaignSavePath(doc.path ?? doc.suggestedPath ?? doc.fileName);
    if (!picked) return false;
    const path = picked.path;
    // The dialog only asked about the name as typed: the name with its extension is asked here.
    if (picked.replaces && !(await confirmReplace(path))) return false;
    // A campaign that has its file becomes a new one, and one from the Cloud leaves its copy there.
    const leaves = doc.path ? doc.path !== path : !!doc.cloud;
    if (leaves && !(await keepSendingInFile(doc))) return false;
    const source = doc.fileName;
    const reply = await runBusy(uiText('Enregistrement…'), () => docSaveAs(path));
    if (!reply) return false;
    if (reply.cleared) {
      ctx.applyNewDocument(reply.info);
      showNotice(
        uiText('« {name} » enregistrée comme nouvelle campagne, sans les envois ni les résultats de « {source} », qui les garde.', {
          name: reply.info.fileName,
          source,
        }),
        true,
      );
    } else {
      ctx.applyInfo(reply.info);
      showNotice(uiText('« {name} » enregistré.', { name: reply.info.fileName }));
    }
    return true;
  }

  // Another window or computer saved sendings to the file since this one opened it, or another
  // campaign under its name: replacing the file would drop them (and their recipients could be
  // sent to again), so the user chooses.
  async function askOverOthers(doc: DocInfo): Promise<'save' | 'replace' | 'elsewhere' | 'cancel'> {
    let found: SaveConflict | null = null;
    try {
      found = await docSaveConflict();
    } catch {
      found = null; // the save itself says what is wrong
    }
    if (!found) return 'save';
    const name = doc.fileName;
    const text = found.sendings
      ? pluralText(
          found.sendings,
          '« {name} » a été enregistrée depuis une autre fenêtre ou un autre poste, avec {n} envoi que celle-ci ne connaît pas. La remplacer ferait perdre cet envoi, et ses destinataires pourraient recevoir le message deux fois.',
          '« {name} » a été enregistrée depuis une autre fenêtre ou un autre poste, avec {n} envois que celle-ci ne connaît pas. La remplacer ferait perdre ces envois, et leurs destinataires pourraient recevoir le message deux fois.',
          { name },
        )
      : found.marks
        ? pluralText(
            found.marks,
            '« {name} » a été enregistrée depuis une autre fenêtre ou un autre poste, avec {n} destinataire marqué « envoyé » que celle-ci ne connaît pas. La remplacer ferait perdre cette marque.',
            '« {name} » a été enregistrée depuis une autre fenêtre ou un autre poste, avec {n} destinataires marqués « envoyé » que celle-ci ne connaît pas. La remplacer ferait perdre ces marques.',
            { name },
          )
        : uiText(
            '« {name} » a été remplacée depuis une autre fenêtre ou un autre poste par une autre campagne enregistrée sous ce nom. La remplacer ferait perdre cette campagne.',
            { name },
          );
    const answer = await askUser({
      title: uiText('Campagne enregistrée ailleurs'),
      text,
      warning: true,
      buttons: [
        { id: 'elsewhere', label: uiText('Enregistrer sous…'), primary: true },
        { id: 'replace', label: uiText('Remplacer quand même'), danger: true },
        { id: 'cancel', label: uiText('Annuler') },
      ],
    });
    return answer === 'elsewhere' || answer === 'replace' ? answer : 'cancel';
  }

  // Another file for this document, its sendings included: the file it came from keeps the others'.
  async function saveElsewhere(): Promise<boolean> {
    const doc = ctx.current();
    if (!doc) return false;
    const picked = await pickCampaignSavePath(doc.path ?? doc.fileName);
    if (!picked) return false;
    if (picked.replaces && !(await confirmReplace(picked.path))) return false;
    const info = await runBusy(uiText('Enregistrement…'), () => docSaveElsewhere(picked.path));
    if (!info) return false;
    ctx.applyInfo(info);
    showNotice(uiText('« {name} » enregistré.', { name: info.fileName }));
    return true;
  }

  async function confirmReplace(path: string): Promise<boolean> {
    const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
    const answer = await askUser({
      title: uiText('Remplacer le fichier ?'),
      text: uiText('Le fichier « {name} » existe déjà. Le remplacer par cette campagne ?', { name }),
      warning: true,
      buttons: [
        { id: 'replace', label: uiText('Remplacer'), danger: true },
        { id: 'cancel', label: uiText('Annuler') },
      ],
    });
    return answer === 'replace';
  }

  async function recoverOrphans(): Promise<boolean> {
    let orphans: RecoveryCopy[] = [];
    try {
      orphans = (await workOrphans()).filter((o) => !putOff.has(putOffKey(o)));
    } catch {
      orphans = [];
    }
    if (orphans.length > 0 && !ctx.current()) ctx.askingAtStart?.();
    for (const [i, o] of orphans.entries()) {
      const rows = o.rows;
      const when = formatDateTime(o.modifiedAt, 'short', uiText('date inconnue'));
      // Several copies are asked about one after the other: each question says which it is.
      const rank = orphans.length > 1 ? ` ${uiText('({i} sur {n})', { i: formatNumber(i + 1), n: formatNumber(orphans.length) })}` : '';
      const answer = await askUser({
        title: uiText('Récupérer une campagne ?') + rank,
        text: pluralText(
          rows,
          "Ruvarivedo ne s'est pas fermé correctement alors que « {name} » était ouverte ({n} destinataire, dernière modification le {when}). Vous pouvez récupérer cette version, puis l'enregistrer.",
          "Ruvarivedo ne s'est pas fermé correctement alors que « {name} » était ouverte ({n} destinataires, dernière modification le {when}). Vous pouvez récupérer cette version, puis l'enregistrer.",
          { name: o.fileName, when },
        ),
        warning: true,
        // A copy the core cannot read can only be discarded.
        buttons: [
          ...(o.state === 'damaged' ? [] : [{ id: 'recover', label: uiText('Récupérer'), primary: true }]),
          { id: 'discard', label: uiText('Supprimer cette copie'), danger: true },
          { id: 'later', label: uiText('Plus tard') },
        ],
        focus: o.state === 'damaged' ? 'later' : 'recover',
      });
      if (answer === 'recover') {
        const info = await runBusy(uiText('Récupération…'), () => workRecover(o.id));
        if (info) {
          ctx.applyNewDocument(info);
          showNotice(uiText('« {name} » récupérée : enregistrez-la pour conserver ces modifications.', { name: o.fileName }), true);
          return true;
        }
      } else if (answer === 'discard') {
        try {
          await workDiscard(o.id);
        } catch (e) {
          showError(e);
        }
      } else {
        putOff.add(putOffKey(o));
      }
    }
    return false;
  }

  // The path of the most recent campaign kept on this computer, if any.
  async function lastLocalCampaign(): Promise<string | null> {
    try {
      const list = await recentsList(ctx.account());
      const entry = list.find((e) => !e.cloud && !!e.path);
      return entry ? entry.path : null;
    } catch {
      return null;
    }
  }

  async function openLast(): Promise<boolean> {
    let entries: RecentEntry[] = [];
    try {
      const list = await recentsList(ctx.account());
      entries = Array.isArray(list) ? list : [];
    } catch {
      entries = [];
    }
    const entry = entries.find((e) => e.exists && !e.cloud);
    if (!entry) return false;
    const reply = await runBusy(uiText('Ouverture…'), () => docOpen(entry.path));
    const info = await recoveryFirst(reply, () => runBusy(uiText('Ouverture…'), () => docOpenOlder(entry.path)));
    if (!info) return false;
    ctx.applyNewDocument(info);
    await anonymizeOffer();
    return true;
  }

  async function startUp(): Promise<void> {
    let launch: string | null = null;
    try {
      launch = (await takeLaunchFiles())[0] ?? null;
    } catch {
      launch = null;
    }
    let options: ReturnType<typeof cachedOptions> = null;
    try {
      options = (await fetchOptions(true)).options ?? null;
    } catch {
      options = null;
    }
    // Campaigns are saved into the chosen folder unless the user picks another; the options
    // dialog updates the same copy, so a folder chosen there holds at once.
    setCampaignsFolderSource(() => cachedOptions()?.campaignsFolder);
    if (await recoverOrphans()) {
      if (launch) await openPath(launch);
    } else {
      if (launch) {
        if (await createNew()) await openPath(launch);
      } else if (options?.startup === 'last') {
        if (!(await openLast())) await createNew();
      } else {
        if ((await createNew()) && options?.startup !== 'new') ctx.showHome(true);
      }
      await ctx.showLegacyNotice?.();
    }
    if (options?.checkUpdates !== false) await (ctx.checkUpdates ? ctx.checkUpdates() : update(false));
  }

  /** Reopens what was open before the document was closed for an update or a rollback. */
  async function reopen(path: string | null, cloud: DocInfo['cloud']): Promise<void> {
    if (path) {
      const info = await runBusy(uiText('Ouverture…'), () => docOpen(path));
      if (info && !isRecoveryOffer(info)) {
        ctx.applyNewDocument(info);
        return;
      }
    } else if (cloud && ctx.cloud) {
      await ctx.cloud.openEntry(cloud.folder, cloud.name, cloud.account ?? null);
      if (ctx.current()) return;
    }
    await createNew();
  }

  /** The update check: silent at start-up (failures ignored), manual from the about dialog. */
  async function update(manual: boolean): Promise<void> {
    let failed = false;
    const noted = <T,>(p: Promise<T>) =>
      p.catch((e) => {
        failed = true;
        throw e;
      });
    const found = manual
      ? await runBusy(uiText("Recherche d'une mise à jour…"), () => noted(checkUpdate()))
      : await noted(checkUpdate()).catch(() => null);
    if (failed) return;
    if (!found) {
      if (manual) showNotice(uiText('Ruvarivedo est à jour (version {version}).', { version: PRODUCT_VERSION }));
      return;
    }
    let text = uiText('La version {version} est disponible (vous avez la {current}).', {
      version: found.version,
      current: found.currentVersion,
    });
    if (found.notes) text += '\n\n' + found.notes;
    text += '\n\n' + uiText("L'installation ferme Ruvarivedo, puis le relance.");
    const answer = await askUser({
      title: uiText("Nouvelle version d'Ruvarivedo"),
      text,
      buttons: [
        { id: 'install', label: uiText('Installer maintenant'), primary: true },
        { id: 'later', label: uiText('Plus tard') },
      ],
    });
    if (answer !== 'install') return;
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    const open = await closeForReplacement();
    if (!open) return;
    const installed = await runBusy(uiText('Installation de la mise à jour…'), () => installUpdate());
    // The new version replaces this one as the application ends; only a failure (shown) comes back.
    if (installed !== undefined) return;
    await reopen(open.path, open.cloud);
  }

  /** Closes the editor and the campaign before the application is replaced; what was open, to
   * put back if the replacement is refused, or null when the campaign stayed open. */
  async function closeForReplacement(): Promise<{ path: string | null; cloud: DocInfo['cloud'] } | null> {
    const doc = ctx.current();
    const open = { path: doc?.path ?? null, cloud: doc?.cloud ?? null };
    try {
      await ctx.closeEditor(false);
    } catch {
      // the editor is gone already
    }
    if (!(await closeDocument())) return null;
    // Until the replacement is refused and the campaign reopened, the core has none open: the
    // page must not go on showing its title and figures.
    ctx.forgetDocument();
    return open;
  }

  /**
   * The return to the previous version, once its dialog is confirmed. On success the application
   * ends; a refusal (shown) puts back what was open, the home page included.
   */
  async function rollback(): Promise<void> {
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    const home = ctx.homeShown?.() ?? false;
    const open = await closeForReplacement();
    if (!open) return;
    const started = await runBusy(uiText("Téléchargement de l'ancienne version…"), () => startRollback());
    if (started !== undefined) return;
    await reopen(open.path, open.cloud);
    if (home) ctx.showHome(true);
  }

  async function launchFiles(): Promise<void> {
    try {
      const path = (await takeLaunchFiles())[0];
      if (path) await openPath(path);
    } catch {
      // nothing handed over
    }
  }

  /** A follow-up campaign of chosen groups, opened in place of this one. */
  async function followUp(args: { sending: number | null; segments: string[]; keepMessage: boolean }): Promise<boolean> {
    if (await sendingRunning()) return false;
    if (!(await confirmUnsaved())) return false;
    const reply = await runBusy(uiText('Création de la relance…'), () => followupCreate(args));
    if (!reply?.info) return false;
    ctx.applyNewDocument(reply.info);
    showNotice(
      pluralText(
        Number(reply.count) || 0,
        'Campagne de relance créée : {n} destinataire. Adaptez le message, puis enregistrez-la.',
        'Campagne de relance créée : {n} destinataires. Adaptez le message, puis enregistrez-la.',
      ),
      true,
    );
    return true;
  }

  async function quit(): Promise<void> {
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    try {
      await ctx.closeEditor(false);
    } catch {
      // the editor is gone already
    }
    if (!(await closeDocument())) return;
    await destroy();
  }

  async function signOut(again: boolean): Promise<void> {
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    if (!(await closeDocument())) return;
    ctx.leave(again);
  }

  return { hasCloud: !!ctx.cloud, recoveryFirst, openCloud, sendingRunning, confirmUnsaved, newCampaign, followUp, closeToHome, open, openPath, openRecent, save, startUp, launchFiles, quit, signOut, anonymizeOffer, recoverOrphans, update, rollback };
}

export type Flows = ReturnType<typeof makeFlows>;
