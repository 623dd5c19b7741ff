// The results step: the refresh of the tracking events and statistics, the report addresses, the
// results, events and click-map pages, and the follow-up campaign.
import { callDoc } from './channel';
import type { EventsQuery, FollowUp, ResultsQuery } from './generated';

export const resultsRefresh = (full = false) => callDoc('results_refresh', { full });
export const statsRefresh = () => callDoc('stats_refresh');
export const resultsPage = (query: ResultsQuery) => callDoc('results_page', query);
export const eventsPage = (query: EventsQuery) => callDoc('events_page', query);
export const clickMap = (sending: number | null) => callDoc('click_map', { sending });
export const followupCount = (followup: FollowUp) => callDoc('followup_count', followup);
export const followupCreate = (followup: FollowUp) => callDoc('followup_create', followup);
export const reportUrl = (sending: number | null = null) => callDoc('report_url', { sending });
