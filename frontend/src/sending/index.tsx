// The filters and sending step joins the workspace here.
import { creditSummary } from '../app/credit';
import { pageViews } from '../app/layout';
import type { DocInfo } from '../bridge/generated';
import { SendPage } from './SendPage';
import './sending.css';

pageViews.set('send', (s) => (
  <SendPage
    info={s.info as DocInfo}
    applyInfo={(i) => s.applyInfo(i)}
    listsKey={s.listsKey ?? 'api'}
    account={s.account ?? null}
    credit={s.account ? creditSummary(s.account) : null}
    onSent={() => s.onSent?.()}
    onTrackingChanged={() => s.onTrackingChanged?.()}
    fix={(key) => s.fixAction?.(key)}
  />
));
