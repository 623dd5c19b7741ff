// The help tab's dialogs about the application itself.
import { ribbonDialogs, type RibbonServices } from '../app/layout';
import { AboutDialog } from './AboutDialog';
import { RollbackDialog } from './RollbackDialog';
import { SupportDialog } from './SupportDialog';

const identity = (shell: RibbonServices) => shell.who ?? { email: shell.email, technicalId: '', onBehalfOf: null };

ribbonDialogs.set('about', (close, shell) => (
  <AboutDialog who={identity(shell)} onClose={close} onCheckUpdate={shell.checkUpdate} />
));
ribbonDialogs.set('support', (close, shell) => <SupportDialog who={identity(shell)} onClose={close} />);
ribbonDialogs.set('rollback', (close, shell) => (
  <RollbackDialog who={identity(shell)} onClose={close} onConfirm={() => shell.rollback?.()} />
));
