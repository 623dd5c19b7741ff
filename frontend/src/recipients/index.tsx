// The recipients step's page (listed in app/pages.tsx).
import type { PageView } from '../app/layout';
import { RecipientsPage } from './recipientsPage/RecipientsPage';

export const recipientsPage: PageView = (s) => (
  <RecipientsPage
    info={s.info}
    version={s.version}
    applyInfo={(i) => s.applyInfo(i)}
    notice={s.showNotice}
    addToAccountList={s.addToAccountList}
    fix={s.fixAction}
    listsChanged={s.listsChanged}
  />
);
