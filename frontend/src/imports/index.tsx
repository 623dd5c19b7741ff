// The import wizard and the list-source banner and dialog join the recipients step here.
import { pageBanners, toolDialogs } from '../recipients/tools';
import { unkeptTypos } from '../recipients/typos';
import { showNotice } from '../ui/notice';
import { ImportWizard } from './ImportWizard';
import { ListSourceBanner, ListSourceDialog } from './ListSourceDialog';
import { importReportAction, importReportText } from './mapping';
import './imports.css';

toolDialogs.set('import', (ctx) => (
  <ImportWizard
    info={ctx.info}
    onClose={ctx.close}
    onDone={(info, report, tile) => {
      ctx.close();
      ctx.applyInfo(info);
      ctx.listsChanged();
      // Only this import's typos, less the domains the user already kept.
      const fresh = tile === 'lists' ? [] : unkeptTypos(report.typos);
      const typos = fresh.reduce((n, l) => n + l.count, 0);
      showNotice(importReportText(report, typos), true, { action: importReportAction(report, typos) });
      // New typos are offered at once; the notice's action brings them back later.
      if (typos > 0) ctx.fix('newTypos');
    }}
  />
));

toolDialogs.set('listSource', (ctx) => <ListSourceDialog info={ctx.info} applyInfo={ctx.applyInfo} onClose={ctx.close} />);

pageBanners.listSource = (ctx) => <ListSourceBanner info={ctx.info} onUpdate={() => ctx.open('listSource')} />;
