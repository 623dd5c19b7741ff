// The recipients step joins the workspace here.
import { pageViews } from '../app/layout';
import type { DocInfo } from '../bridge/generated';
import { RecipientsPage } from './RecipientsPage';

pageViews.set('recipients', (s) => (
  <RecipientsPage
    info={s.info as DocInfo}
    version={s.version}
    applyInfo={(i) => s.applyInfo(i)}
    notice={s.showNotice}
    addToAccountList={s.addToAccountList}
    fix={s.fixAction}
    listsChanged={s.listsChanged}
  />
));
