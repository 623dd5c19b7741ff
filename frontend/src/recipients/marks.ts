// Per-row markings set from the recipients step: tracking consent (with the user's declaration),
// the sent marker, and the addition of rows to the campaign's test addresses.
import { errorText, rowsEmails, rowsSetConsent, rowsSetSent, sendState, testAddressesSet } from '../bridge';
import { subCommandNames, type DocInfo, type Target } from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';
import { askUser } from '../ui/dialogs';

export interface MarkServices {
  applyInfo(info: DocInfo): void;
  notice(text: string, long?: boolean): void;
}

/** The commitment asked before consent is recorded: for an import, or for n rows. */
export async function askConsentDeclaration(kind: 'import' | number): Promise<boolean> {
  const first =
    kind === 'import'
      ? uiText('Vous déclarez avoir recueilli le consentement des destinataires marqués « oui » dans la source importée au suivi des ouvertures.')
      : kind === 1
        ? uiText('Vous déclarez avoir recueilli le consentement de ce destinataire au suivi des ouvertures.')
        : uiText('Vous déclarez avoir recueilli le consentement de ces {n} destinataires au suivi des ouvertures.', { n: formatNumber(kind) });
  const text =
    `${first} ${uiText('En validant, vous vous engagez à pouvoir en fournir la preuve sur demande (RGPD, recommandation de la CNIL).')}\n\n` +
    `${uiText("Un refus exprimé sur la page de consentement l'emporte toujours.")} ${uiText('Votre déclaration (date, compte) est conservée dans le fichier de la campagne.')}`;
  const answer = await askUser({
    title: uiText('Consentement au suivi des ouvertures'),
    text,
    warning: true,
    buttons: [
      { id: 'cancel', label: uiText('Annuler') },
      { id: 'ok', label: uiText("Je m'engage"), primary: true },
    ],
  });
  return answer === 'ok';
}

export async function setConsent(s: MarkServices, target: Target, count: number, value: boolean | null): Promise<void> {
  if (count === 0) return;
  if (value === true && !(await askConsentDeclaration(count))) return;
  try {
    const r = await rowsSetConsent(target, value);
    s.applyInfo(r.info);
    const n = Number(r.changed ?? 0);
    s.notice(
      n === 0
        ? uiText('Aucun changement.')
        : pluralText(n, 'Consentement au suivi mis à jour pour {n} destinataire.', 'Consentement au suivi mis à jour pour {n} destinataires.'),
    );
  } catch (e) {
    s.notice(errorText(e));
  }
}

/** unknown → yes → no → unknown */
export function nextConsent(current: boolean | null): boolean | null {
  return current === null ? true : current === true ? false : null;
}

export async function markSent(s: MarkServices, target: Target, count: number, sent: boolean): Promise<void> {
  if (count === 0) return;
  try {
    const r = await rowsSetSent(target, sent);
    s.applyInfo(r.info);
    const n = Number(r.changed ?? 0);
    if (n > 0) {
      s.notice(
        sent
          ? pluralText(n, '{n} destinataire marqué comme envoyé (Ctrl+Z pour annuler).', '{n} destinataires marqués comme envoyés (Ctrl+Z pour annuler).')
          : pluralText(
              n,
              '{n} destinataire marqué comme non envoyé : il recevra le prochain envoi (Ctrl+Z pour annuler).',
              '{n} destinataires marqués comme non envoyés : ils recevront le prochain envoi (Ctrl+Z pour annuler).',
            ),
      );
    } else {
      s.notice(
        sent
          ? pluralText(count, 'Déjà envoyé : aucun changement.', 'Déjà envoyés : aucun changement.')
          : pluralText(count, 'Pas encore envoyé : aucun changement.', 'Pas encore envoyés : aucun changement.'),
      );
    }
  } catch (e) {
    s.notice(errorText(e));
  }
}

export const TEST_ADDRESS_LIMIT = 50;

/** True once the core answers the sending state and the test-address list. */
export function testAddressesAvailable(): boolean {
  const names: readonly string[] = subCommandNames;
  return names.includes('send_state') && names.includes('test_addresses_set');
}

/**
 * The addresses to add (not blank, not already there, compared without case), or null when the
 * list would then hold more than the limit: the limit is on the list, not on one addition.
 */
export function newTestAddresses(current: string[], picked: string[]): string[] | null {
  const known = new Set(current.map((a) => a.trim().toLowerCase()));
  const added: string[] = [];
  for (const a of picked) {
    const k = a.trim().toLowerCase();
    if (k === '' || known.has(k)) continue;
    known.add(k);
    added.push(a.trim());
  }
  return current.length + added.length > TEST_ADDRESS_LIMIT ? null : added;
}

export async function addTestAddresses(s: MarkServices, target: Target): Promise<void> {
  try {
    const picked = ((await rowsEmails(target, false)) ?? []) as string[];
    const state = await sendState();
    const current = (Array.isArray(state?.testAddresses) ? state.testAddresses : []) as string[];
    const added = newTestAddresses(current, picked);
    if (added === null) {
      s.notice(uiText('Au plus 50 adresses de test : sélectionnez moins de lignes.'), true);
      return;
    }
    const r = await testAddressesSet([...current, ...added]);
    if (r?.info) s.applyInfo(r.info);
    s.notice(
      added.length === 0
        ? uiText('Ces adresses sont déjà des adresses de test.')
        : pluralText(
            added.length,
            '{n} adresse ajoutée aux adresses de test (page Filtres & envoi).',
            '{n} adresses ajoutées aux adresses de test (page Filtres & envoi).',
          ),
    );
  } catch (e) {
    s.notice(errorText(e), true);
  }
}
