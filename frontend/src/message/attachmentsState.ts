// The attachments state every attachment sub-command answers, as the page keeps it: the shared
// Cloud files (the service's own entries) read key by key, the rest as the core writes it.
import { asObject, toNumber } from '../bridge';
import type {
  Attachment,
  AttachmentsState as AttachmentsReply,
  DocInfo,
  PersonalCheck,
  PersonalIssue,
} from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';

export type CommonAttachment = Attachment;
export type PersonalSetting = PersonalCheck;
export type { PersonalIssue };

export interface CloudFile {
  name: string;
  url: string;
  size: number;
}

export interface AttachmentsState {
  attachments: CommonAttachment[];
  cloudFiles: CloudFile[];
  personal: PersonalSetting | null;
  info: DocInfo | null;
  errors: string[];
  uploaded: string | null;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

function readCloudFile(v: unknown): CloudFile {
  const o = asObject(v);
  return { name: text(o.name), url: text(o.url), size: toNumber(o.size) };
}

export function readAttachmentsState(reply: AttachmentsReply): AttachmentsState {
  return {
    attachments: reply.attachments,
    cloudFiles: reply.cloudFiles.map(readCloudFile),
    personal: reply.personal,
    info: reply.info,
    errors: reply.errors ?? [],
    uploaded: reply.uploaded ?? null,
  };
}

/** Whether the one-file-per-recipient setting blocks a sending (its band is a warning). */
export function personalBlocks(p: PersonalSetting): boolean {
  return !!p.problem || p.issueCount > 0 || p.recipients > 2000 || p.recipients === 0;
}

/** The band under the pattern: the first sentence that applies. */
export function personalSummary(p: PersonalSetting): string {
  if (p.recipients === 0) return uiText('Aucun destinataire à envoyer avec les filtres actuels.');
  if (p.recipients > 2000)
    return pluralText(
      p.recipients,
      '{n} destinataires retenus : 2 000 au plus par envoi avec un fichier par destinataire. Filtrez la liste et faites plusieurs envois.',
      '{n} destinataires retenus : 2 000 au plus par envoi avec un fichier par destinataire. Filtrez la liste et faites plusieurs envois.',
    );
  if (p.issueCount > 0)
    return pluralText(
      p.issueCount,
      "Fichiers trouvés : {found} sur {total}. {n} destinataire n'a pas de fichier utilisable, l'envoi est bloqué.",
      "Fichiers trouvés : {found} sur {total}. {n} destinataires n'ont pas de fichier utilisable, l'envoi est bloqué.",
      { found: formatNumber(p.found), total: formatNumber(p.recipients) },
    );
  return pluralText(
    p.found,
    '{n} fichier trouvé : le destinataire a le sien.',
    'Les {n} fichiers sont trouvés : chaque destinataire a le sien.',
  );
}
