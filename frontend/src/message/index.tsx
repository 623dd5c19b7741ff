// The message step's page (listed in app/pages.tsx); its merge-functions editor and preview also
// open from the recipients step.
import type { PageView } from '../app/layout';
import { toolDialogs } from '../recipients/tools';
import { showNotice } from '../ui/notice';
import { FunctionsEditor } from './FunctionsEditor';
import { MessagePage } from './MessagePage';
import { PreviewDialog } from './PreviewDialog';
import './message.css';

export const messagePage: PageView = (s) => (
  <MessagePage
    info={s.info}
    version={s.version}
    onInfo={(i) => s.applyInfo(i)}
    onToast={s.showNotice}
    onEditor={s.openEditor}
    setFlush={s.setFlush}
    email={s.email}
  />
);

toolDialogs.set('functions', (ctx) => (
  <FunctionsEditor
    columns={ctx.info.columns}
    dateFields={ctx.info.dateFields}
    onInfo={ctx.applyInfo}
    onToast={(text, long) => showNotice(text, long)}
    onClose={ctx.close}
  />
));

toolDialogs.set('preview', (ctx) => <PreviewDialog index={ctx.rowIndex} onClose={ctx.close} />);

