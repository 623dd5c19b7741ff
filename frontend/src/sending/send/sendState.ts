// The sending page's state and its named transitions: what the page read, what the user chose,
// and what is running (a busy label, the progress dialog, the pre-send checks being asked).
import type { Batches, BatchesPlanReply, MessageOptions, Rule, SendState } from '../../bridge/generated';
import type { ChecklistReply } from '../../checks/points';
import type { ProgressKind } from '../ProgressDialog';

export type When = 'now' | 'later';
export interface CreditLine {
  ok: boolean;
  text: string;
}
export interface RulesDraft {
  rules: Rule[];
  any: boolean;
}
export interface PresendAsk {
  result: ChecklistReply;
  resolve(go: boolean): void;
}

export interface SendPageState {
  send: SendState | null;
  testText: string;
  storedTests: string[];
  when: When;
  localAt: string;
  busy: string | null;
  creditResult: CreditLine | null;
  progress: ProgressKind | null;
  presend: PresendAsk | null;
  batches: Batches;
  plan: BatchesPlanReply | null;
  options: MessageOptions | null;
  freeOffer: boolean;
  hlOverride: boolean | null;
  rulesDraft: RulesDraft | null;
  consentOpen: boolean;
}

export type SendAction =
  | { type: 'loaded'; send: SendState }
  | { type: 'installed'; send: SendState }
  | { type: 'testTyped'; text: string }
  | { type: 'testsStored'; addresses: string[] }
  | { type: 'whenChosen'; when: When; proposed: string }
  | { type: 'startTyped'; localAt: string }
  | { type: 'busy'; label: string | null }
  | { type: 'creditChecked'; result: CreditLine | null }
  | { type: 'creditCovered' }
  | { type: 'progress'; kind: ProgressKind | null }
  | { type: 'presendAsked'; ask: PresendAsk | null }
  | { type: 'batchesChanged'; batches: Batches }
  | { type: 'batchesRestored'; batches: Batches }
  | { type: 'planRead'; plan: BatchesPlanReply | null }
  | { type: 'optionsRead'; options: MessageOptions | null }
  | { type: 'offerRead'; free: boolean }
  | { type: 'highlightedToggled'; on: boolean }
  | { type: 'rulesDrafted'; draft: RulesDraft | null }
  | { type: 'consentShown'; open: boolean };

export const DEFAULT_BATCHES: Batches = { enabled: false, size: 1000, intervalMinutes: 60 };

export function initialSendState(storedTests: string[]): SendPageState {
  return {
    send: null,
    testText: '',
    storedTests,
    when: 'now',
    localAt: '',
    busy: null,
    creditResult: null,
    progress: null,
    presend: null,
    batches: DEFAULT_BATCHES,
    plan: null,
    options: null,
    freeOffer: false,
    hlOverride: null,
    rulesDraft: null,
    consentOpen: false,
  };
}

export function reduceSend(s: SendPageState, a: SendAction): SendPageState {
  switch (a.type) {
    case 'loaded':
      return { ...s, send: a.send, batches: a.send.batches, testText: a.send.testAddresses.join('\n') };
    case 'installed':
      return { ...s, send: a.send, batches: a.send.batches };
    case 'testTyped':
      return { ...s, testText: a.text };
    case 'testsStored':
      return { ...s, storedTests: a.addresses };
    case 'whenChosen':
      // A first "later" proposes a start; a change of moment makes a credit check stale.
      return { ...s, when: a.when, creditResult: null, localAt: a.when === 'later' && !s.localAt ? a.proposed : s.localAt };
    case 'startTyped':
      return { ...s, localAt: a.localAt, creditResult: null };
    case 'busy':
      return { ...s, busy: a.label };
    case 'creditChecked':
      return s.creditResult === a.result ? s : { ...s, creditResult: a.result };
    case 'creditCovered':
      // A refused check stops standing once the credit covers the selection again.
      return s.creditResult && !s.creditResult.ok ? { ...s, creditResult: null } : s;
    case 'progress':
      return { ...s, progress: a.kind };
    case 'presendAsked':
      return { ...s, presend: a.ask };
    case 'batchesChanged':
      return { ...s, batches: a.batches, creditResult: null };
    case 'batchesRestored':
      return { ...s, batches: a.batches };
    case 'planRead':
      return s.plan === a.plan ? s : { ...s, plan: a.plan };
    case 'optionsRead':
      return { ...s, options: a.options };
    case 'offerRead':
      return { ...s, freeOffer: a.free };
    case 'highlightedToggled':
      return { ...s, hlOverride: a.on };
    case 'rulesDrafted':
      return { ...s, rulesDraft: a.draft };
    case 'consentShown':
      return { ...s, consentOpen: a.open };
  }
}
