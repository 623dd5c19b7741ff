// The attachments state every attachment sub-command answers, read defensively.
import { asList, asObject, toNumber } from '../bridge';
import type { DocInfo } from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';

export interface CommonAttachment {
  id: number;
  fileName: string;
  contentType: string;
  size: number;
}

export interface CloudFile {
  name: string;
  url: string;
  size: number;
}

export interface PersonalIssue {
  email: string;
  file: string | null;
  reason: string;
}

export interface PersonalSetting {
  pattern: string;
  problem: string | null;
  recipients: number;
  found: number;
  issueCount: number;
  issues: PersonalIssue[];
  example: { email: string; file: string; size: number } | null;
  testMissing: string[];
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
const optText = (v: unknown) => (typeof v === 'string' ? v : null);

function readPersonal(v: unknown): PersonalSetting | null {
  if (v === null || typeof v !== 'object') return null;
  const p = asObject(v);
  const example = p.example && typeof p.example === 'object' ? asObject(p.example) : null;
  return {
    pattern: text(p.pattern),
    problem: optText(p.problem),
    recipients: toNumber(p.recipients),
    found: toNumber(p.found),
    issueCount: toNumber(p.issueCount),
    issues: asList(p.issues).map((i) => {
      const o = asObject(i);
      return { email: text(o.email), file: optText(o.file) || null, reason: text(o.reason) };
    }),
    example: example ? { email: text(example.email), file: text(example.file), size: toNumber(example.size) } : null,
    testMissing: asList(p.testMissing).filter((e): e is string => typeof e === 'string'),
  };
}

export function readAttachmentsState(reply: unknown): AttachmentsState {
  const r = asObject(reply);
  return {
    attachments: asList(r.attachments).map((a) => {
      const o = asObject(a);
      return { id: toNumber(o.id), fileName: text(o.fileName), contentType: text(o.contentType), size: toNumber(o.size) };
    }),
    cloudFiles: asList(r.cloudFiles).map((c) => {
      const o = asObject(c);
      return { name: text(o.name), url: text(o.url), size: toNumber(o.size) };
    }),
    personal: readPersonal(r.personal),
    info: r.info && typeof r.info === 'object' ? (r.info as DocInfo) : null,
    errors: asList(r.errors).filter((e): e is string => typeof e === 'string'),
    uploaded: optText(r.uploaded),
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
