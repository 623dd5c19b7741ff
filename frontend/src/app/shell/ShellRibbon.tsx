// The shell's ribbon: the tabs and the groups of the current one (the credit block among them),
// the notifications bell and the user's name.
import type { Dispatch } from 'react';
import type { UserProfile } from '../../screens/SessionRoot';
import type { CreditSummary } from '../credit';
import type { Flows } from '../flows';
import type { RibbonDialogKey } from '../layout';
import { NotificationBell } from '../NotificationBell';
import { saveSeen, unreadCount } from '../notifications';
import { Ribbon, ribbonGroups } from '../Ribbon';
import { helpHome, openLink } from '../support';
import { CreditBlock } from './CreditBlock';
import type { ShellAction, ShellState } from './shellState';

export interface ShellRibbonProps {
  state: Pick<ShellState, 'tab' | 'notes' | 'seen' | 'rollbackOffered' | 'accountError'>;
  /** The home page shows (no campaign to save or preview). */
  home: boolean;
  fileName: string | null;
  credit: CreditSummary | null;
  expiring: string | null;
  session: UserProfile;
  flows: Flows;
  dispatch: Dispatch<ShellAction>;
  onFix(fix: string): void;
  openAccountPage(): void;
}

export function ShellRibbon({ state, home, fileName, credit, expiring, session, flows, dispatch, onFix, openAccountPage }: ShellRibbonProps) {
  const { tab, notes, seen, rollbackOffered, accountError } = state;
  const openDialog = (key: RibbonDialogKey) => dispatch({ type: 'dialogOpened', key });
  const groups = ribbonGroups(tab, home, <CreditBlock credit={credit} expiring={expiring} accountError={accountError} />, {
    newCampaign: () => void flows.newCampaign(),
    open: () => void flows.open(),
    save: () => void flows.save(false),
    preview: () => openDialog('preview'),
    accountPage: openAccountPage,
    openDialog,
    help: () => void openLink(helpHome()),
    changeAccount: () => void flows.signOut(true),
    signOut: () => void flows.signOut(false),
    rollbackOffered,
  });
  return (
    <Ribbon
      tab={tab}
      onTab={(next) => dispatch({ type: 'tabChosen', tab: next })}
      onFile={() => dispatch({ type: 'backstageShown', open: true })}
      groups={groups}
      userLabel={session.onBehalfOf || session.email}
      bell={
        <NotificationBell
          list={notes}
          fileName={fileName}
          unread={unreadCount(notes, seen)}
          onOpened={() => {
            const now = new Date().toISOString();
            dispatch({ type: 'notesSeen', at: now });
            saveSeen(session.technicalId, now);
          }}
          onClear={() => dispatch({ type: 'notesCleared' })}
          onAct={onFix}
        />
      }
    />
  );
}
