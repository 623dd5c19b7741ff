// The recovery copies a stopped Ruvarivedo left: offered in place of the file they are newer than,
// and, at start, those of campaigns no longer open.
import { workDiscard, workRecover, workOrphans } from '../../bridge';
import type { DocInfo, RecoveryCopy, RecoveryOffer } from '../../bridge/generated';
import { formatDateTime } from '../../dates';
import { formatNumber, pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { runBusy, showError, showNotice } from '../../ui/notice';
import { isRecoveryOffer, type FlowContext } from './context';

// Recovery copies put off with "Plus tard" are asked about again at the next start of the
// application, not at every sign-in of this one; a copy changed since is asked about again.
const putOff = new Set<string>();
const putOffKey = (o: RecoveryCopy) => `${o.id}\n${o.modifiedAt ?? ''}`;

/**
 * The core answers {recovery} rather than open a campaign whose recovery copy a stopped
 * Ruvarivedo left: the copy knows what the file does not (its edits, or who an interrupted sending
 * reached, which the copy says by a sending left in progress).
 * It is offered first; the older file is opened only when chosen, with a plain warning.
 * Answers the DocInfo to show, or null.
 */
export async function recoveryFirst<T extends object>(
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

export function orphanFlows(ctx: FlowContext) {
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

  return { recoverOrphans };
}
