// The editor window and the open campaign kept in step: opening it on the campaign's message (or
// a new one), the veil while it is open, and what its messages do. The campaign flows close the
// editor before they replace or close the campaign, so a save never lands in another one.
import { editorInit, editorSaved, openEditor, type EditorMessage } from '../bridge';
import { uiText } from '../text';
import { askUser } from '../ui/dialogs';
import { runBusy, showNotice } from '../ui/notice';
import type { DocInfo } from './flows';

export interface EditorContext {
  current(): DocInfo | null;
  applyInfo(info: DocInfo): void;
  editorOpen(): boolean;
  /** Shows or removes the veil. */
  setEditorOpen(open: boolean): void;
  setEditorDirty(dirty: boolean): void;
  /** Closes the window, asking first when `confirm`; false when it stays open. */
  closeEditor(confirm: boolean): Promise<boolean>;
  /** Pending edits of the message page reach the core first. */
  flush(): Promise<void>;
}

const text = (v: unknown) => (typeof v === 'string' ? v : null);

export function makeEditorFlows(ctx: EditorContext) {
  async function open(newMessage: boolean): Promise<void> {
    await ctx.flush();
    const init = await runBusy(uiText("Ouverture de l'éditeur…"), () => editorInit());
    if (!init) return;
    const start: Record<string, unknown> = { ...init };
    if (newMessage) {
      for (const key of ['templateId', 'html', 'editorMode', 'editorSource', 'legacyXml', 'legacyImages']) start[key] = null;
      const html = ctx.current()?.message.html;
      if (typeof html === 'string' && html.trim() !== '') {
        const answer = await askUser({
          title: uiText('Nouveau message ?'),
          text: uiText(
            "L'éditeur s'ouvre sur le choix d'un point de départ (modèle, page blanche, code HTML). Le message actuel ne sera remplacé que si vous enregistrez dans l'éditeur.",
          ),
          buttons: [
            { id: 'go', label: uiText('Continuer'), primary: true },
            { id: 'cancel', label: uiText('Annuler') },
          ],
        });
        if (answer !== 'go') return;
      }
      if (ctx.editorOpen()) {
        await ctx.closeEditor(true);
        if (ctx.editorOpen()) return;
      }
    }
    ctx.setEditorDirty(false);
    ctx.setEditorOpen(true);
    const opened = await runBusy(uiText("Ouverture de l'éditeur…"), async () => {
      await openEditor(start, ctx.current());
      return true;
    });
    if (!opened) ctx.setEditorOpen(false);
  }

  async function onMessage(m: EditorMessage): Promise<void> {
    switch (m.type) {
      case 'dirty':
        ctx.setEditorDirty(m.dirty === true);
        return;
      case 'saved': {
        ctx.setEditorDirty(false);
        const info = await runBusy(uiText('Enregistrement du message…'), () =>
          editorSaved(text(m.templateId), typeof m.html === 'string' ? m.html : '', text(m.subject), text(m.mode), text(m.source)),
        );
        if (!info) return;
        ctx.applyInfo(info);
        showNotice(uiText('Message mis à jour depuis l\'éditeur (pensez à enregistrer la campagne).'));
        return;
      }
      case 'close':
      case 'closeRequested':
        await ctx.closeEditor(true);
        return;
      case 'closed':
        ctx.setEditorDirty(false);
        ctx.setEditorOpen(false);
        return;
      case 'error':
        showNotice(uiText('Éditeur : {message}', { message: String(m.message ?? '') }), true);
        return;
      default:
    }
  }

  return { open, onMessage };
}
