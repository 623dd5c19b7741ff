// Every dialog the ribbon (and the shell's fixes) opens, by key, in one table: a key without its
// dialog, or a mistyped one, does not compile.
import { DomainsDialog } from '../account/DomainsDialog';
import { ListsDialog } from '../account/listsDialog/ListsDialog';
import type { ListKind } from '../account/listsDialog/lists';
import { ScheduledDialog } from '../account/ScheduledDialog';
import { SendersDialog } from '../account/SendersDialog';
import { Stats360Dialog } from '../account/stats360Dialog/Stats360Dialog';
import { AboutDialog } from '../about/AboutDialog';
import { RollbackDialog } from '../about/RollbackDialog';
import { SupportDialog } from '../about/SupportDialog';
import { PreviewDialog } from '../message/PreviewDialog';
import { OptionsDialog } from '../options/OptionsDialog';
import type { DocInfo } from '../bridge/generated';
import type { RibbonDialog, RibbonDialogKey, RibbonServices } from './layout';

const senderOf = (info: DocInfo | null): string | null => {
  const from = info?.message.fromEmail;
  return from?.trim() ? from : null;
};

const identity = (shell: RibbonServices) => shell.who ?? { email: shell.email, technicalId: '', onBehalfOf: null };

// The account lists dialog, on each of its three lists.
const listsDialog =
  (kind: ListKind): RibbonDialog =>
  (close, shell) => (
    <ListsDialog
      account={shell.listsKey ?? ''}
      kind={kind}
      tracking={shell.trackingAccount ?? null}
      status={shell.lists ?? null}
      onStatus={(s) => shell.setLists?.(s)}
      onChanged={() => shell.listsChanged?.()}
      onClose={close}
    />
  );

export const ribbonDialogs: Record<RibbonDialogKey, RibbonDialog> = {
  // the account's dialogs
  senders: (close, shell) => <SendersDialog suggested={senderOf(shell.info)} userEmail={shell.email} onClose={close} />,
  domains: (close) => <DomainsDialog onClose={close} />,
  scheduled: (close, shell) => <ScheduledDialog onClose={close} applyInfo={shell.applyInfo} onCancelled={shell.refreshAccount} />,
  stats360: (close, shell) => <Stats360Dialog info={shell.campaignOpen === false ? null : shell.info} applyInfo={shell.applyInfo} onClose={close} />,
  'lists:unsub': listsDialog('unsub'),
  'lists:bounce': listsDialog('bounce'),
  'lists:complaint': listsDialog('complaint'),
  // the ribbon's "Prévisualiser" starts at the first recipient
  preview: (close) => <PreviewDialog index={0} onClose={close} />,
  // the settings tab: the options, opened on their connection tab by "Réseau"
  options: (close) => <OptionsDialog tab="general" onClose={close} />,
  network: (close) => <OptionsDialog tab="connection" onClose={close} />,
  // the help tab's dialogs about the application itself
  about: (close, shell) => <AboutDialog who={identity(shell)} onClose={close} onCheckUpdate={shell.checkUpdate} />,
  support: (close, shell) => <SupportDialog who={identity(shell)} onClose={close} />,
  rollback: (close, shell) => <RollbackDialog who={identity(shell)} onClose={close} onConfirm={() => shell.rollback?.()} />,
};

/** Whether a key that came as text (a fix key of the core) names a dialog of the table. */
export function isRibbonDialogKey(key: string): key is RibbonDialogKey {
  return Object.hasOwn(ribbonDialogs, key);
}
