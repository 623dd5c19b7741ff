// The sub-commands that read the signed-in account from the maker's API.
import { compareServerDates } from '../dates';
import { asList, asObject, callDoc, toNumber, type Obj } from './channel';
import type { ServerReply } from './generated';

export interface AccountRecord extends Obj {
  Credits: number;
  Subscription: number;
  SubscriptionUsedThisMonth: number;
  DailyLimit?: number;
}

/** The account record, its counters as numbers. */
export async function apiUser(): Promise<AccountRecord> {
  const { DailyLimit, ...rest } = asObject(await callDoc('api_user'));
  const record: AccountRecord = {
    ...rest,
    Credits: toNumber(rest.Credits),
    Subscription: toNumber(rest.Subscription),
    SubscriptionUsedThisMonth: toNumber(rest.SubscriptionUsedThisMonth),
  };
  if (DailyLimit !== undefined && DailyLimit !== null) record.DailyLimit = toNumber(DailyLimit);
  return record;
}

/** The account's contact lists ("Mes listes"). */
export const apiLists = () => callDoc('api_lists');

/** Senders of the account as the API answers them. */
export const apiSenders = () => callDoc('api_senders');

/** Senders of the account: validated, then pending, each a list of addresses. */
export async function apiSendersForm(): Promise<{ ok: ServerReply[]; pending: ServerReply[] }> {
  const reply = asObject(await callDoc('api_senders'));
  return { ok: asList(reply.OK), pending: asList(reply.PENDING) };
}

export const apiSenderAdd = (email: string) => callDoc('api_sender_add', { email });
export const apiSenderRemove = (email: string) => callDoc('api_sender_remove', { email });

/** The sending domains: the API answers a list, or an object whose `data` holds it. */
export async function apiDomains(): Promise<ServerReply[]> {
  const reply = await callDoc('api_domains');
  return Array.isArray(reply) ? reply : asList(asObject(reply).data);
}

/** Domains managed by the maker for the account. */
export async function apiDomainsReserved(): Promise<ServerReply[]> {
  return asList(await callDoc('api_domains_reserved'));
}

export const apiDomainAdd = (domain: string) => callDoc('api_domain_add', { domain });
export const apiDomainRemove = (domain: string) => callDoc('api_domain_remove', { domain });
export const apiDomainRefresh = (domain: string) => callDoc('api_domain_refresh', { domain });
export const apiDomainTracking = (domain: string, settings: unknown) =>
  callDoc('api_domain_tracking', { domain, settings });

/** A scheduled sending as the service describes it (its own keys), each key read for its kind. */
export interface ScheduledSending {
  SendingId: number;
  /** As the service wrote it: Paris time when it names no zone. */
  ScheduledDateTime: string;
  Campaign: string;
  Subject: string;
  From: string;
  NbMails: number;
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

export function readScheduledSending(v: unknown): ScheduledSending {
  const o = asObject(v);
  return {
    SendingId: toNumber(o.SendingId),
    ScheduledDateTime: textOf(o.ScheduledDateTime),
    Campaign: textOf(o.Campaign),
    Subject: textOf(o.Subject),
    From: textOf(o.From),
    NbMails: toNumber(o.NbMails),
  };
}

/** Scheduled sendings of the account, earliest first. */
export async function apiScheduled(): Promise<ScheduledSending[]> {
  const list = asList(await callDoc('api_scheduled')).map(readScheduledSending);
  return list.sort((a, b) => compareServerDates(a.ScheduledDateTime, b.ScheduledDateTime));
}

/** Cancels the sendings on the server, one after the other; each refusal is one text of `errors`. */
export const apiScheduledCancel = (sendingIds: number[]) => callDoc('api_scheduled_cancel', { sendingIds });

export interface CreditDetail {
  NbMails: number;
  Available: number;
  DailyRemaining: number;
  Unlimited: unknown;
}

export interface CreditCheck extends Obj {
  Details: CreditDetail[];
}

export async function apiCheck(nbMails: number, scheduledAt: string | null = null): Promise<CreditCheck> {
  const reply = asObject(await callDoc('api_check', { nbMails, scheduledAt }));
  return {
    ...reply,
    Details: asList(reply.Details).map((d) => {
      const e = asObject(d);
      return {
        NbMails: toNumber(e.NbMails),
        Available: toNumber(e.Available),
        DailyRemaining: toNumber(e.DailyRemaining),
        Unlimited: e.Unlimited,
      };
    }),
  };
}
