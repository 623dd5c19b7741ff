// The saves of the open campaign: in its file (asking first when others saved to it since), to
// another file, or to the Cloud.
import { docSave, docSaveAs, docSaveConflict, docSaveElsewhere, pickCampaignSavePath } from '../../bridge';
import type { SaveConflict } from '../../bridge/generated';
import { pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { runBusy, showNotice } from '../../ui/notice';
import { hasPlace, prefersCloud, type DocInfo, type FlowContext } from './context';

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

export function saveFlows(ctx: FlowContext, keepSendingInFile: (doc: DocInfo) => Promise<boolean>) {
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

  return { save };
}
