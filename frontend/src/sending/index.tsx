// The filters and sending step's page (listed in app/pages.tsx).
import { creditSummary } from '../app/credit';
import type { PageView } from '../app/layout';
import { SendPage } from './send/SendPage';
import './sending.css';

export const sendPage: PageView = (s) => (
  <SendPage
    info={s.info}
    applyInfo={(i) => s.applyInfo(i)}
    listsKey={s.listsKey ?? 'api'}
    account={s.account ?? null}
    credit={s.account ? creditSummary(s.account) : null}
    onSent={async () => await s.onSent?.()}
    onTrackingChanged={() => s.onTrackingChanged?.()}
    fix={(key) => s.fixAction?.(key)}
    onChecked={(r) => s.onChecked?.(r)}
  />
);
