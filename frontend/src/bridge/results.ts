// The results step: the refresh of the tracking events and statistics, the report addresses, the
// results, events and click-map pages, and the follow-up campaign.
import { callDoc } from './channel';
import type { EventsQuery, FollowUp, Reaction, ResultsQuery } from './generated';

export const resultsRefresh = (full = false) => callDoc('results_refresh', { full });
export const statsRefresh = () => callDoc('stats_refresh');
export const resultsPage = (query: ResultsQuery) => callDoc('results_page', query);
export const eventsPage = (query: EventsQuery) => callDoc('events_page', query);
export const clickMap = (sending: number | null) => callDoc('click_map', { sending });
export const followupCount = (followup: FollowUp) => callDoc('followup_count', followup);
export const followupCreate = (followup: FollowUp) => callDoc('followup_create', followup);
export const reportUrl = (sending: number | null = null) => callDoc('report_url', { sending });

// The account's campaigns side by side.
export const apiStats360 = (months: number) => callDoc('api_stats360', { months });
export const apiStats360Reactors = (campaignIds: string[]) => callDoc('api_stats360_reactors', { campaignIds });
export const apiStats360Report = (campaignId: string) => callDoc('api_stats360_report', { campaignId });
export const stats360Export = (path: string, what: 'campaigns' | 'reactors', ids: string[] | null) =>
  callDoc('stats360_export', { path, what, ids });
export const stats360Highlight = (code: number | null, reaction: Reaction, reacted: boolean) =>
  callDoc('stats360_highlight', { code, reaction, reacted });
