// The message step joins the workspace here; its merge-functions editor and preview also open
// from the recipients step.
import { pageViews, ribbonDialogs } from '../app/layout';
import type { DocInfo } from '../bridge/generated';
import { toolDialogs } from '../recipients/tools';
import { showNotice } from '../ui/notice';
import { FunctionsEditor } from './FunctionsEditor';
import { MessagePage } from './MessagePage';
import { PreviewDialog } from './PreviewDialog';
import './message.css';

pageViews.set('message', (s) => (
  <MessagePage
    info={s.info as DocInfo}
    version={s.version}
    onInfo={(i) => s.applyInfo(i)}
    onToast={s.showNotice}
    onEditor={s.openEditor}
    setFlush={s.setFlush}
    email={s.email}
  />
));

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

// The ribbon's "Prévisualiser" starts at the first recipient.
ribbonDialogs.set('preview', (close) => <PreviewDialog index={0} onClose={close} />);
