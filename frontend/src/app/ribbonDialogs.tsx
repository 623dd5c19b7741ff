// Every dialog the ribbon (and the shell's fixes and the pages) opens, by key, in one table: its
// key, how it is drawn and, for a dialog the ribbon offers, its button's tab, group, label and
// icon. The key type and the ribbon's dialog buttons are derived from it, so a new dialog is one
// row here plus its component.
import type { LucideIcon } from 'lucide-react';
import { CalendarClock, Globe, Headset, Info, Mail, MailX, Network, Orbit, RotateCcwClock, Settings, ShieldAlert, UserX } from 'lucide-react';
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
import { markText } from '../text';
import type { IconTone, RibbonDialog, RibbonServices, TabKey } from './layout';

/** Where the ribbon shows a dialog's button: after the group's other buttons, in the table's order. */
export interface RibbonPlacement {
  tab: TabKey;
  group: string;
  label: string;
  icon: LucideIcon;
  tone: IconTone;
  /** The button shows only when this holds (the ribbon's own facts). */
  offered?: 'rollback';
}

interface RibbonDialogRow {
  open: RibbonDialog;
  button?: RibbonPlacement;
}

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

const table = {
  // the settings tab: the options, opened on their connection tab by "Réseau"
  options: {
    open: (close) => <OptionsDialog tab="general" onClose={close} />,
    button: { tab: 'settings', group: 'settings', label: markText('Options'), icon: Settings, tone: 'dim' },
  },
  network: {
    open: (close) => <OptionsDialog tab="connection" onClose={close} />,
    button: { tab: 'settings', group: 'settings', label: markText('Réseau'), icon: Network, tone: 'accent' },
  },
  // the account's dialogs
  domains: {
    open: (close) => <DomainsDialog onClose={close} />,
    button: { tab: 'account', group: 'account', label: markText('Domaines'), icon: Globe, tone: 'accent' },
  },
  senders: {
    open: (close, shell) => <SendersDialog suggested={senderOf(shell.info)} userEmail={shell.email} onClose={close} />,
    button: { tab: 'account', group: 'account', label: markText('Expéditeurs'), icon: Mail, tone: 'accent' },
  },
  scheduled: {
    open: (close, shell) => <ScheduledDialog onClose={close} applyInfo={shell.applyInfo} onCancelled={shell.refreshAccount} />,
    button: { tab: 'account', group: 'scheduled', label: markText('Planifications'), icon: CalendarClock, tone: 'accent' },
  },
  stats360: {
    open: (close, shell) => (
      <Stats360Dialog info={shell.campaignOpen === false ? null : shell.info} applyInfo={shell.applyInfo} onClose={close} />
    ),
    button: { tab: 'account', group: 'scheduled', label: markText('Vizorude 360°'), icon: Orbit, tone: 'accent' },
  },
  'lists:unsub': {
    open: listsDialog('unsub'),
    button: { tab: 'account', group: 'lists', label: markText('Désabonnés'), icon: UserX, tone: 'dim' },
  },
  'lists:bounce': {
    open: listsDialog('bounce'),
    button: { tab: 'account', group: 'lists', label: markText('NPAI'), icon: MailX, tone: 'ko' },
  },
  'lists:complaint': {
    open: listsDialog('complaint'),
    button: { tab: 'account', group: 'lists', label: markText('Plaintes'), icon: ShieldAlert, tone: 'warn' },
  },
  // the help tab's dialogs about the application itself
  support: {
    open: (close, shell) => <SupportDialog who={identity(shell)} onClose={close} />,
    button: { tab: 'help', group: 'help', label: markText('Support'), icon: Headset, tone: 'ok' },
  },
  about: {
    open: (close, shell) => <AboutDialog who={identity(shell)} onClose={close} onCheckUpdate={shell.checkUpdate} />,
    button: { tab: 'help', group: 'help', label: markText('À propos'), icon: Info, tone: 'dim' },
  },
  rollback: {
    open: (close, shell) => <RollbackDialog who={identity(shell)} onClose={close} onConfirm={() => shell.rollback?.()} />,
    button: {
      tab: 'help',
      group: 'help',
      label: markText('Ancienne version'),
      icon: RotateCcwClock,
      tone: 'dim',
      offered: 'rollback',
    },
  },
  // the ribbon's "Prévisualiser" (a button of its own, shown only where a campaign is open) starts
  // at the first recipient
  preview: { open: (close) => <PreviewDialog index={0} onClose={close} /> },
} satisfies Record<string, RibbonDialogRow>;

/** The dialogs opened from the ribbon, the shell's fixes and the pages, one a key. */
export type RibbonDialogKey = keyof typeof table;

export const ribbonDialogs: Record<RibbonDialogKey, RibbonDialogRow> = table;

/** The dialog buttons of one group of a tab, in the table's order, each with its key. */
export function ribbonDialogButtons(tab: TabKey, group: string): [RibbonDialogKey, RibbonPlacement][] {
  const out: [RibbonDialogKey, RibbonPlacement][] = [];
  for (const [key, row] of Object.entries(ribbonDialogs) as [RibbonDialogKey, RibbonDialogRow][])
    if (row.button && row.button.tab === tab && row.button.group === group) out.push([key, row.button]);
  return out;
}

/** Whether a key that came as text (a fix key of the core) names a dialog of the table. */
export function isRibbonDialogKey(key: string): key is RibbonDialogKey {
  return Object.hasOwn(ribbonDialogs, key);
}
