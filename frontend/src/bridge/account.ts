// The sub-commands that read the signed-in account from the maker's API.
import { asObject, callDoc, toNumber, type Obj } from './channel';

export interface AccountRecord extends Obj {
  Credits: number;
  Subscription: number;
  SubscriptionUsedThisMonth: number;
  DailyLimit?: number;
}

/** The account record, its counters as numbers. */
export async function apiUser(): Promise<AccountRecord> {
  const reply = { ...asObject(await callDoc('api_user')) };
  reply.Credits = toNumber(reply.Credits);
  reply.Subscription = toNumber(reply.Subscription);
  reply.SubscriptionUsedThisMonth = toNumber(reply.SubscriptionUsedThisMonth);
  if (reply.DailyLimit === undefined || reply.DailyLimit === null) delete reply.DailyLimit;
  else reply.DailyLimit = toNumber(reply.DailyLimit);
  return reply as AccountRecord;
}
