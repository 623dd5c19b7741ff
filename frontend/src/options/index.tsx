// The settings tab's dialogs: the options, opened on their connection tab by "Réseau".
import { ribbonDialogs } from '../app/layout';
import { OptionsDialog } from './OptionsDialog';

ribbonDialogs.set('options', (close) => <OptionsDialog tab="general" onClose={close} />);
ribbonDialogs.set('network', (close) => <OptionsDialog tab="connection" onClose={close} />);
