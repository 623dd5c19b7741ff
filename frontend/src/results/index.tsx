// The results step's pages (listed in app/pages.tsx): report, detailed results, events, follow-up
// and click map.
import type { PageServices, PageView } from '../app/layout';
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

export const reportPage: PageView = (s) => <ReportPage {...services(s)} />;
export const detailedPage: PageView = (s) => <DetailedPage {...services(s)} info={s.info} />;
export const eventsPage: PageView = (s) => <EventsPage {...services(s)} />;
export const clickmapPage: PageView = (s) => <ClickMapPage {...services(s)} />;
export const followupPage: PageView = (s) => <FollowUpPage {...services(s)} createFollowUp={s.createFollowUp} />;
