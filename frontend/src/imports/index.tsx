// The import wizard and the list-source banner and dialog join the recipients step here.
import { pageBanners, toolDialogs } from '../recipients/tools';
import { countMistyped } from '../recipients/typos';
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
      void (tile === 'lists' ? Promise.resolve(0) : countMistyped()).then((typos) => {
        showNotice(importReportText(report, typos), true, { action: importReportAction(report, typos) });
        // The typos are offered at once; the notice's action brings them back later.
        if (typos > 0) ctx.fix('typos');
      });
    }}
  />
));

toolDialogs.set('listSource', (ctx) => <ListSourceDialog info={ctx.info} applyInfo={ctx.applyInfo} onClose={ctx.close} />);

pageBanners.listSource = (ctx) => <ListSourceBanner info={ctx.info} onUpdate={() => ctx.open('listSource')} />;
