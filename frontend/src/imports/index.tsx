// The import wizard and the list-source banner and dialog join the recipients step here.
import { domainsTypos } from '../bridge';
import { pageBanners, toolDialogs } from '../recipients/tools';
import { showNotice } from '../ui/notice';
import { ImportWizard } from './ImportWizard';
import { ListSourceBanner, ListSourceDialog } from './ListSourceDialog';
import { importReportAction, importReportText } from './mapping';
import './imports.css';

// Probable typos among the addresses, after an import from a file or pasted text.
async function countTypos(): Promise<number> {
  try {
    const list = (await domainsTypos()) as { count?: number }[];
    return Array.isArray(list) ? list.reduce((n, d) => n + (d.count ?? 0), 0) : 0;
  } catch {
    return 0;
  }
}

toolDialogs.set('import', (ctx) => (
  <ImportWizard
    info={ctx.info}
    onClose={ctx.close}
    onDone={(info, report, tile) => {
      ctx.close();
      ctx.applyInfo(info);
      ctx.listsChanged();
      void (tile === 'lists' ? Promise.resolve(0) : countTypos()).then((typos) => {
        showNotice(importReportText(report, typos), true, { action: importReportAction(report, typos) });
        // The typos are offered at once; the notice's action brings them back later.
        if (typos > 0) ctx.fix('typos');
      });
    }}
  />
));

toolDialogs.set('listSource', (ctx) => <ListSourceDialog info={ctx.info} applyInfo={ctx.applyInfo} onClose={ctx.close} />);

pageBanners.listSource = (ctx) => <ListSourceBanner info={ctx.info} onUpdate={() => ctx.open('listSource')} />;
