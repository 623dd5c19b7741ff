// The recipients page's additions to and removals from the account's unsubscribe or bounce
// list: the addresses (or domains) of a selection, asked about once, then sent to the account.
import { errorText, listsAdd, listsRemove, rowsEmails, type Target } from '../../bridge';
import { formatNumber, isPlural, uiText, uiTextIn } from '../../text';
import { confirmDanger } from '../../ui/dialogs';
import { showNotice } from '../../ui/notice';
import type { ListStatus } from '../listsSummary';

export interface AccountListHooks {
  busy(label: string | null): void;
  lists(status: ListStatus[]): void;
  refreshBlocks(): Promise<void>;
}

export async function changeAccountList(
  key: string,
  kind: 'unsub' | 'bounce',
  add: boolean,
  domains: boolean,
  target: Target,
  hooks: AccountListHooks,
): Promise<void> {
  try {
    const values = await rowsEmails(target, domains);
    if (!values.length) {
      showNotice(uiText('Aucune adresse valide dans la sélection.'));
      return;
    }
    const n = values.length;
    const several = isPlural(n);
    let what = uiText(domains ? (several ? '{n} domaines' : '{n} domaine') : several ? '{n} adresses' : '{n} adresse', {
      n: formatNumber(n),
    });
    if (add && domains) what += ` (${values.slice(0, 3).join(', ')}${n > 3 ? '…' : ''})`;
    const list = uiTextIn('liste', kind === 'unsub' ? 'désabonnés' : 'NPAI');
    // Masculine for domains, feminine for addresses; singular or plural.
    const form = (m: string, mp: string, f: string, fp: string) => (domains ? (several ? mp : m) : several ? fp : f);
    const values_ = { what, list };
    const confirmed = add
      ? await confirmDanger(
          uiText('Ajouter aux {list} ?', { list }),
          uiText(
            form(
              '{what} sera ajouté à la liste des {list} de votre compte : plus aucun envoi ne lui sera fait, depuis toutes vos campagnes.',
              '{what} seront ajoutés à la liste des {list} de votre compte : plus aucun envoi ne leur sera fait, depuis toutes vos campagnes.',
              '{what} sera ajoutée à la liste des {list} de votre compte : plus aucun envoi ne lui sera fait, depuis toutes vos campagnes.',
              '{what} seront ajoutées à la liste des {list} de votre compte : plus aucun envoi ne leur sera fait, depuis toutes vos campagnes.',
            ),
            values_,
          ),
          uiText('Ajouter'),
        )
      : await confirmDanger(
          uiText('Retirer des {list} ?', { list }),
          uiText(
            form(
              '{what} sera retiré de la liste des {list} de votre compte.',
              '{what} seront retirés de la liste des {list} de votre compte.',
              '{what} sera retirée de la liste des {list} de votre compte.',
              '{what} seront retirées de la liste des {list} de votre compte.',
            ),
            values_,
          ) +
            ' ' +
            uiText(
              kind === 'unsub'
                ? "Une adresse désabonnée a demandé à ne plus rien recevoir : la plainte d'un désabonné peut nuire fortement à votre réputation d'expéditeur."
                : 'Un nouvel envoi vers une adresse NPAI peut nuire fortement à votre réputation d\'expéditeur.',
            ),
          uiText('Retirer'),
        );
    if (!confirmed) return;
    hooks.busy(uiText(add ? 'Ajout à la liste…' : 'Retrait de la liste…'));
    try {
      const r = add ? await listsAdd(key, kind, null, { entries: values }) : await listsRemove(key, kind, null, values, n);
      hooks.lists(r.status);
      await hooks.refreshBlocks();
      showNotice(
        uiText(
          add
            ? form('{what} ajouté aux {list}.', '{what} ajoutés aux {list}.', '{what} ajoutée aux {list}.', '{what} ajoutées aux {list}.')
            : form('{what} retiré des {list}.', '{what} retirés des {list}.', '{what} retirée des {list}.', '{what} retirées des {list}.'),
          values_,
        ),
      );
    } finally {
      hooks.busy(null);
    }
  } catch (e) {
    showNotice(errorText(e), true, { level: 'error' });
  }
}
