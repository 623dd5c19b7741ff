// The old campaign's attachments, which the conversion only offers: attached once the user agrees,
// through the same commands as files chosen in the attachments dialog.
import { attachmentAdd, errorText, personalAttachmentSet } from '../bridge';
import type { DocInfo, LegacyReport } from '../bridge/generated';
import { pluralText, uiText } from '../text';

export interface AttachOutcome {
  info: DocInfo | null;
  /** What was attached, as notice lines. */
  done: string[];
  /** One refusal or failure each, already in the user's language. */
  errors: string[];
}

export const hasOfferedAttachments = (r: LegacyReport) => (r.attachmentsOffered?.length ?? 0) > 0 || !!r.personalAttachmentOffered;

export async function attachOffered(r: LegacyReport): Promise<AttachOutcome> {
  const out: AttachOutcome = { info: null, done: [], errors: [] };
  const paths = r.attachmentsOffered ?? [];
  if (paths.length > 0) {
    try {
      const reply = await attachmentAdd(paths);
      if (reply.info) out.info = reply.info;
      const refused = reply.errors ?? [];
      out.errors.push(...refused);
      const added = paths.length - refused.length;
      if (added > 0) out.done.push(pluralText(added, '{n} pièce jointe ajoutée.', '{n} pièces jointes ajoutées.'));
    } catch (e) {
      out.errors.push(errorText(e));
    }
  }
  if (r.personalAttachmentOffered) {
    try {
      const reply = await personalAttachmentSet(r.personalAttachmentOffered);
      if (reply.info) out.info = reply.info;
      out.done.push(
        uiText('Pièce jointe personnalisée reprise (un fichier par destinataire) : vérifiez dans Message > Pièces jointes que ses fichiers sont bien sur ce poste.'),
      );
    } catch (e) {
      out.errors.push(errorText(e));
    }
  }
  return out;
}
