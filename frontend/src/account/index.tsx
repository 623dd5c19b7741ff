// The account dialogs, registered into the ribbon under the keys it uses.
import { ribbonDialogs } from '../app/layout';
import { DomainsDialog } from './DomainsDialog';
import { ListsDialog } from './listsDialog/ListsDialog';
import type { ListKind } from './listsDialog/lists';
import { ScheduledDialog } from './ScheduledDialog';
import { SendersDialog } from './SendersDialog';
import { Stats360Dialog } from './stats360Dialog/Stats360Dialog';

const senderOf = (info: unknown): string | null => {
  const from = (info as { message?: { fromEmail?: unknown } } | null)?.message?.fromEmail;
  return typeof from === 'string' && from.trim() ? from : null;
};

ribbonDialogs.set('senders', (close, shell) => (
  <SendersDialog suggested={senderOf(shell.info)} userEmail={shell.email} onClose={close} />
));
ribbonDialogs.set('domains', (close) => <DomainsDialog onClose={close} />);
ribbonDialogs.set('scheduled', (close, shell) => (
  <ScheduledDialog onClose={close} applyInfo={shell.applyInfo} onCancelled={shell.refreshAccount} />
));

ribbonDialogs.set('stats360', (close, shell) => (
  <Stats360Dialog info={shell.campaignOpen === false ? null : shell.info} applyInfo={shell.applyInfo} onClose={close} />
));

// The account lists dialog, on each of its three lists.
for (const kind of ['unsub', 'bounce', 'complaint'] as ListKind[])
  ribbonDialogs.set(`lists:${kind}`, (close, shell) => (
    <ListsDialog
      account={shell.listsKey ?? ''}
      kind={kind}
      tracking={shell.trackingAccount ?? null}
      status={shell.lists ?? null}
      onStatus={(s) => shell.setLists?.(s)}
      onChanged={() => shell.listsChanged?.()}
      onClose={close}
    />
  ));
