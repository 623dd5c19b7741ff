// The results step joins the workspace here: report, detailed results, events, follow-up and click map.
import { pageViews, type PageServices } from '../app/layout';
import type { DocInfo } from '../bridge/generated';
import { ClickMapPage } from './ClickMapPage';
import { DetailedPage } from './DetailedPage';
import { EventsPage } from './EventsPage';
import { FollowUpPage } from './FollowUpPage';
import { ReportPage } from './ReportPage';
import './results.css';

const services = (s: PageServices) => ({
  applyInfo: s.applyInfo,
  showNotice: s.showNotice,
  openPage: (key: string) => s.openPage?.(key),
});

pageViews.set('report', (s) => <ReportPage {...services(s)} />);
pageViews.set('detailed', (s) => <DetailedPage {...services(s)} info={s.info as DocInfo} />);
pageViews.set('events', (s) => <EventsPage {...services(s)} />);
pageViews.set('clickmap', (s) => <ClickMapPage {...services(s)} />);
pageViews.set('followup', (s) => <FollowUpPage {...services(s)} createFollowUp={s.createFollowUp} />);
