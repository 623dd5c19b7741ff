// Filters one results page hands to another when it opens it: the events page on one address or
// one link, the follow-up page on chosen groups of one sending. The page opened takes them once;
// opened again from the step pane (or for another campaign) it starts from its own defaults.
import type { FollowGroup } from './model';

export interface EventsPreset {
  email: string;
  url: string | null;
}

export interface FollowUpPreset {
  sending: number | null;
  segments: FollowGroup[];
}

let events: EventsPreset | null = null;
let followUp: FollowUpPreset | null = null;
const listeners = new Set<() => void>();

function changed() {
  for (const l of [...listeners]) l();
}

export function presetEvents(email: string, url: string | null): void {
  events = { email, url };
  changed();
}

export function presetFollowUp(sending: number | null, segments: FollowGroup[]): void {
  followUp = { sending, segments: [...segments] };
  changed();
}

/** The filters handed over, else none; taking them clears them. */
export function takeEventsPreset(): EventsPreset | null {
  const p = events;
  events = null;
  return p;
}

export function takeFollowUpPreset(): FollowUpPreset | null {
  const p = followUp;
  followUp = null;
  return p;
}

/** Lets a page already shown start again from filters handed over while it shows. */
export function onPreset(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
