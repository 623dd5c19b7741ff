// The 360° dialog's state and its named transitions: the period and its campaigns, the filters,
// the ticked campaigns, the reactions read for them and the highlighting asked.
import type { Reaction, Stats360Campaign, Stats360ReactorsReply } from '../../bridge/generated';
import { nextSort, type SortKey, type SortState } from '../stats360';

export interface Stats360State {
  months: number;
  campaigns: Stats360Campaign[] | null;
  /** The test sendings of the period, which are not campaigns. */
  testSendings: number;
  error: string | null;
  loading: boolean;
  search: string;
  minRecipients: number;
  ticked: Set<string>;
  sort: SortState;
  /** The reactions read, with the ticked campaigns they were read for. */
  reactors: { key: string; reply: Stats360ReactorsReply } | null;
  reading: boolean;
  readError: string | null;
  reacted: 'yes' | 'no';
  reaction: Reaction;
  colour: number;
  busy: boolean;
}

export type Stats360Action =
  | { type: 'periodChosen'; months: number }
  | { type: 'readStarted' }
  /** A period's campaigns: all ticked, reactions of the previous ones dropped. */
  | { type: 'campaignsRead'; campaigns: Stats360Campaign[]; testSendings: number }
  | { type: 'readFailed'; error: string }
  | { type: 'readEnded' }
  | { type: 'searchTyped'; text: string }
  | { type: 'minimumSet'; recipients: number }
  | { type: 'filtersCleared' }
  | { type: 'tickToggled'; id: string }
  /** Ticks the shown campaigns, or unticks them all when they all are. */
  | { type: 'shownToggled'; ids: string[]; tick: boolean }
  | { type: 'sortedBy'; key: SortKey }
  | { type: 'reactorsAsked' }
  | { type: 'reactorsRead'; key: string; reply: Stats360ReactorsReply }
  | { type: 'reactorsFailed'; error: string }
  | { type: 'reactedChosen'; reacted: 'yes' | 'no' }
  | { type: 'reactionChosen'; reaction: Reaction }
  | { type: 'colourChosen'; colour: number }
  | { type: 'busy'; on: boolean };

export const initialStats360: Stats360State = {
  months: 12,
  campaigns: null,
  testSendings: 0,
  error: null,
  loading: false,
  search: '',
  minRecipients: 0,
  ticked: new Set(),
  sort: { key: 'lastAt', desc: true },
  reactors: null,
  reading: false,
  readError: null,
  reacted: 'yes',
  reaction: 'any',
  colour: 5,
  busy: false,
};

export function reduceStats360(s: Stats360State, a: Stats360Action): Stats360State {
  switch (a.type) {
    case 'periodChosen':
      return { ...s, months: a.months };
    case 'readStarted':
      return { ...s, loading: true, error: null };
    case 'campaignsRead':
      return { ...s, campaigns: a.campaigns, testSendings: a.testSendings, ticked: new Set(a.campaigns.map((c) => c.id)), reactors: null };
    case 'readFailed':
      return { ...s, error: a.error };
    case 'readEnded':
      return { ...s, loading: false };
    case 'searchTyped':
      return { ...s, search: a.text };
    case 'minimumSet':
      return { ...s, minRecipients: a.recipients };
    case 'filtersCleared':
      return { ...s, search: '', minRecipients: 0 };
    case 'tickToggled': {
      const ticked = new Set(s.ticked);
      if (ticked.has(a.id)) ticked.delete(a.id);
      else ticked.add(a.id);
      return { ...s, ticked };
    }
    case 'shownToggled': {
      const ticked = new Set(s.ticked);
      for (const id of a.ids) {
        if (a.tick) ticked.add(id);
        else ticked.delete(id);
      }
      return { ...s, ticked };
    }
    case 'sortedBy':
      return { ...s, sort: nextSort(s.sort, a.key) };
    case 'reactorsAsked':
      return { ...s, reading: true, readError: null };
    case 'reactorsRead':
      return { ...s, reading: false, reactors: { key: a.key, reply: a.reply } };
    case 'reactorsFailed':
      return { ...s, reading: false, readError: a.error };
    case 'reactedChosen':
      return { ...s, reacted: a.reacted };
    case 'reactionChosen':
      return { ...s, reaction: a.reaction };
    case 'colourChosen':
      return { ...s, colour: a.colour };
    case 'busy':
      return { ...s, busy: a.on };
  }
}
