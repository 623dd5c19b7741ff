// The questions asked before the open campaign is left: its unsaved edits, and a sending its file
// does not hold yet.
import { docUnsavedSent } from '../../bridge';
import { pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import type { DocInfo, FlowContext, SaveNow } from './context';
import { sendingOfThisWindow } from './guards';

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

export function unsavedFlows(ctx: FlowContext, save: SaveNow) {
  // Every flow that closes or replaces the campaign asks here first: never while a sending this
  // window asked for has not answered, nor once one was confirmed while the questions were asked.
  async function confirmUnsaved(): Promise<boolean> {
    if (sendingOfThisWindow()) return false;
    const goOn = await askUnsaved();
    return goOn && !sendingOfThisWindow();
  }

  async function askUnsaved(): Promise<boolean> {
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

  return { confirmUnsaved, keepSendingInFile };
}
