// Registers the recipients step's own dialogs with the page (imported once by the application).
import { toolDialogs } from '../tools';
import { BatchDialog } from './BatchDialog';
import { ColumnsDialog } from './ColumnsDialog';
import { DomainsDialog } from './DomainsDialog';
import { ExportDialog } from './ExportDialog';
import { ReplaceDialog } from './ReplaceDialog';
import './dialogs.css';

toolDialogs.set('columns', (ctx) => <ColumnsDialog ctx={ctx} />);
toolDialogs.set('domains', (ctx) => <DomainsDialog ctx={ctx} />);
toolDialogs.set('export', (ctx) => <ExportDialog ctx={ctx} />);
toolDialogs.set('batch', (ctx) => <BatchDialog ctx={ctx} />);
toolDialogs.set('replace', (ctx) => <ReplaceDialog ctx={ctx} />);

export { TypoDialog, correctTypos } from './TypoDialog';
