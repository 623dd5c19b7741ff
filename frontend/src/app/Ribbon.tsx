// The ribbon: "Fichier", the four tabs and the user area, then the groups of the current tab.
import type { LucideIcon } from 'lucide-react';
import {
  ArrowLeftRight,
  CirclePlus,
  CodeXml,
  Eye,
  FilePlusCorner,
  FolderOpen,
  KeyRound,
  LogOut,
  Save,
  UserCog,
  BookOpen,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { markText, uiText } from '../text';
import { TABS, type IconTone, type RibbonDialogKey, type TabKey } from './layout';
import { ribbonDialogButtons } from './ribbonDialogs';

export interface RibbonButton {
  label: string;
  icon: LucideIcon;
  tone: IconTone;
  onClick(): void;
  disabled?: boolean;
}

export interface RibbonGroup {
  key: string;
  right?: boolean;
  content?: ReactNode;
  buttons: RibbonButton[];
}

export interface RibbonActions {
  newCampaign(): void;
  open(): void;
  save(): void;
  preview?(): void;
  accountPage(): void;
  openDialog(key: RibbonDialogKey): void;
  help(): void;
  changeAccount(): void;
  signOut(): void;
  /** Whether this installation replaced the previous version, which can then come back. */
  rollbackOffered?: boolean;
}

function LargeButton({ b }: { b: RibbonButton }) {
  const label = uiText(b.label);
  const Icon = b.icon;
  return (
    <button className="rb-btn" title={label} disabled={b.disabled} onClick={b.onClick}>
      <Icon size={28} strokeWidth={1.6} className={`ico-${b.tone}`} />
      <span>{label}</span>
    </button>
  );
}

/** The groups of a tab. */
export function ribbonGroups(tab: TabKey, home: boolean, credit: ReactNode, a: RibbonActions): RibbonGroup[] {
  // The group's dialogs, from the one table of the ribbon's dialogs, after its other buttons.
  const dialogs = (group: string): RibbonButton[] =>
    ribbonDialogButtons(tab, group)
      .filter(([, b]) => b.offered !== 'rollback' || a.rollbackOffered)
      .map(([key, b]) => ({ label: b.label, icon: b.icon, tone: b.tone, onClick: () => a.openDialog(key) }));
  const creditButtons: RibbonButton[] = [
    { label: markText('Obtenir du crédit'), icon: CirclePlus, tone: 'ok', onClick: a.accountPage },
    { label: markText('Gérer votre compte'), icon: UserCog, tone: 'accent', onClick: a.accountPage },
  ];
  switch (tab) {
    case 'home':
      return [
        {
          key: 'file',
          buttons: [
            { label: markText('Nouveau'), icon: FilePlusCorner, tone: 'dim', onClick: a.newCampaign },
            { label: markText('Ouvrir'), icon: FolderOpen, tone: 'warn', onClick: a.open },
            { label: markText('Enregistrer'), icon: Save, tone: 'violet', onClick: a.save, disabled: home },
            ...(a.preview
              ? [{ label: markText('Prévisualiser'), icon: Eye, tone: 'accent' as const, onClick: a.preview, disabled: home }]
              : []),
          ],
        },
        { key: 'credit', content: credit, buttons: creditButtons },
        {
          key: 'api',
          right: true,
          buttons: [{ label: markText('API Ruvarivedo'), icon: CodeXml, tone: 'accent', onClick: a.accountPage }],
        },
      ];
    case 'settings':
      return [
        {
          key: 'settings',
          buttons: dialogs('settings'),
        },
      ];
    case 'account':
      return [
        {
          key: 'account',
          buttons: [...creditButtons, ...dialogs('account')],
        },
        {
          key: 'scheduled',
          buttons: dialogs('scheduled'),
        },
        {
          key: 'lists',
          buttons: dialogs('lists'),
        },
        {
          key: 'session',
          buttons: [
            { label: markText('Changer de compte'), icon: ArrowLeftRight, tone: 'accent', onClick: a.changeAccount },
            { label: markText('Se déconnecter'), icon: LogOut, tone: 'ko', onClick: a.signOut },
          ],
        },
      ];
    case 'help':
      return [
        {
          key: 'help',
          buttons: [{ label: markText('Aide en ligne'), icon: BookOpen, tone: 'accent', onClick: a.help }, ...dialogs('help')],
        },
      ];
  }
}

export interface RibbonProps {
  tab: TabKey;
  onTab(tab: TabKey): void;
  onFile(): void;
  groups: RibbonGroup[];
  bell: ReactNode;
  userLabel: string;
}

export function Ribbon(p: RibbonProps) {
  return (
    <header className="ribbon">
      <nav className="rb-tabs" role="tablist">
        <button className="rb-tab rb-file" onClick={p.onFile}>
          {uiText('Fichier')}
        </button>
        {TABS.map((t) => (
          <button
            key={t.key}
            role="tab"
            aria-selected={p.tab === t.key}
            className={`rb-tab${p.tab === t.key ? ' current' : ''}`}
            onClick={() => p.onTab(t.key)}
          >
            {uiText(t.label)}
          </button>
        ))}
        <span className="spacer" />
        {p.bell}
        <span className="rb-user" title={p.userLabel}>
          <KeyRound size={14} className="ico-dim" />
          {p.userLabel}
        </span>
      </nav>
      <div className="rb-body">
        {p.groups
          .filter((g) => g.buttons.length > 0 || g.content)
          .map((g) => (
            <section key={g.key} className={`rb-group${g.right ? ' right' : ''}`}>
              {g.content}
              {g.buttons.map((b) => (
                <LargeButton key={b.label} b={b} />
              ))}
            </section>
          ))}
      </div>
    </header>
  );
}
