import { afterEach, describe, expect, it } from 'vitest';
import { creditSummary } from '../app/credit';
import type { BatchesPlanReply, ConsentSettings, SendSelection } from '../bridge/generated';
import { setDisplayZone } from '../dates';
import { setCurrentLocale } from '../text';
import {
  accountCaption,
  confirmation,
  consentLine,
  consentState,
  creditCheckLine,
  exclusionsLine,
  intervalForUnit,
  intervalShown,
  intervalUnit,
  isBatchedPlan,
  planLine,
  readNumberEntry,
  sendButtonLabel,
  trackingChoices,
  trackingToApply,
} from './rules';
import { progressView } from './ProgressDialog';
import { someKeys } from '../test/replies';

// Shown texts keep "e-mail" on one line with a no-break hyphen.
const plain = (s: string | null | undefined) => (s ?? null) && s!.replace(/\u2011/g, '-');

afterEach(() => {
  setCurrentLocale('fr');
  setDisplayZone(null);
});

describe('batch form', () => {
  it.each<[number, number, number]>([
    // interval in minutes, unit shown, number shown
    [120, 60, 2],
    [90, 1, 90],
    [1440, 1440, 1],
    [2880, 1440, 2],
    [1500, 60, 25],
    [7, 1, 7],
  ])('an interval of %i minutes shows in the unit %i as %i', (minutes, unit, shown) => {
    expect(intervalUnit(minutes)).toBe(unit);
    expect(intervalShown(minutes, intervalUnit(minutes))).toBe(shown);
  });

  it.each<[number, number, number, number]>([
    // stored, old unit, new unit, stored after the change
    [90, 1, 1440, 90 * 1440],
    [120, 60, 1, 2],
    [2880, 1440, 60, 120],
    [30, 60, 60, 60], // half an hour shows as 1 hour at least
  ])('changing the unit of %i minutes from %i to %i stores %i', (minutes, from, to, stored) => {
    expect(intervalForUnit(minutes, from, to)).toBe(stored);
  });

  it.each<[string, number | null, number, number | undefined]>([
    ['1500', 1500, 1, undefined],
    [' 1 500 ', 1500, 1, undefined],
    ['2,6', 3, 1, undefined],
    ['0', 1, 1, undefined],
    ['-4', 1, 1, undefined],
    ['250', 100, 1, 100],
    ['', null, 1, undefined],
    ['abc', null, 1, undefined],
    ['12abc', null, 1, undefined],
  ])('the entry %j commits %j (min %i, max %j)', (text, value, min, max) => {
    expect(readNumberEntry(text, min, max)).toBe(value);
  });

  const plan = (slots: { at?: string | null; count: number }[], error: string | null = null): BatchesPlanReply => ({
    slots: slots.map((s) => ({ at: null, ...s })),
    error,
    minInterval: 1,
  });

  it.each<[string, BatchesPlanReply | null, boolean, string | null, boolean]>([
    ['no plan', null, true, null, false],
    ['one slot', plan([{ at: null, count: 4000 }]), true, 'Les 4\u202f000 destinataires tiennent en une seule tranche : envoi ordinaire.', false],
    [
      'three slots from now',
      plan([
        { at: null, count: 2000 },
        { at: '2026-06-10T12:00:00Z', count: 2000 },
        { at: '2026-06-10T14:00:00Z', count: 1 },
      ]),
      true,
      "3 tranches : la première tout de suite, la dernière le 10/06/2026 16:00 (1 e-mail). Toutes seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis.",
      true,
    ],
    [
      'two scheduled slots',
      plan([
        { at: '2026-06-10T08:00:00Z', count: 2000 },
        { at: '2026-06-11T08:00:00Z', count: 2000 },
      ]),
      true,
      "2 tranches : la première le 10/06/2026 10:00, la dernière le 11/06/2026 10:00 (2\u202f000 e-mails). Toutes seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis.",
      true,
    ],
    ['an error', plan([], "L'espacement doit être d'au moins 5 minutes."), true, "L'espacement doit être d'au moins 5 minutes.", false],
    ['batches off', plan([{ count: 1 }, { count: 1 }]), false, null, false],
  ])('%s: plan line and batched sending', (_, p, enabled, line, batched) => {
    setDisplayZone('Europe/Paris');
    expect(enabled ? plain(planLine(p, 4000)?.text) : null).toBe(line);
    expect(isBatchedPlan(enabled, p)).toBe(batched);
  });

  it('a one-slot plan keeps the ordinary confirmation; three slots ask to plan batches', () => {
    const base = { selected: 5000, subject: 'Soldes', date: null, last: '', credit: null };
    expect(confirmation({ ...base, batches: 0 }).title).toBe('Envoyer la campagne ?');
    expect(confirmation({ ...base, batches: 0 }).button).toBe('Envoyer');
    const three = confirmation({ ...base, batches: 3, last: '10/06/2026 16:00' });
    expect(three.title).toBe('Envoyer la campagne par tranches ?');
    expect(three.button).toBe('Planifier');
    expect(three.text).toMatch(/^5\u202f000 destinataires vont recevoir «\u00a0Soldes\u00a0» en 3 tranches, la première maintenant, la dernière le 10\/06\/2026 16:00\./);
    // A subject ending on a blank (before a merge field, say) shows no second space before its quote.
    const spaced = confirmation({ ...base, subject: ' Les nouveautés de printemps, ', batches: 0 });
    expect(spaced.text).toMatch(/^5\u202f000 destinataires vont recevoir «\u00a0Les nouveautés de printemps,\u00a0» maintenant\./);
  });

  it.each<[number, boolean, number, boolean, string]>([
    [4000, false, 5000, false, ' Il vous restera au moins 1\u202f000 e-mails de crédit.'],
    [5000, false, 5000, false, ' Il vous restera au moins 0 e-mail de crédit.'],
    [5000, false, 100, false, ' Votre crédit actuel (100 e-mails) ne couvre pas cet envoi.'],
    [5000, true, 0, true, ''],
  ])('credit %i (unlimited %j) for %i recipients', (selected, _u, available, unlimited, tail) => {
    const c = confirmation({
      selected,
      subject: 'S',
      date: null,
      batches: 0,
      last: '',
      credit: { available, unlimited, label: unlimited ? 'Illimité' : '100 e-mails' },
    });
    expect(plain(c.text)!.endsWith('Cette opération ne peut pas être annulée.' + tail)).toBe(true);
  });
});

describe('credit summary alerts', () => {
  const today = '2026-06-10';
  it.each<[string, Record<string, unknown>, string[], number]>([
    ['credit ended yesterday', { Credits: 500, CreditsValidBefore: '2026-06-09' }, [], 0],
    ['credit ending in 30 days', { Credits: 500, CreditsValidBefore: '2026-07-10' }, ['credits-expiring'], 500],
    ['credit ending in 31 days', { Credits: 500, CreditsValidBefore: '2026-07-11T00:00:00' }, [], 500],
    ['no credit left ending soon', { Credits: 0, CreditsValidBefore: '2026-06-20' }, [], 0],
    ['unlimited ending soon', { Credits: -1, CreditsValidBefore: '2026-06-20' }, ['credits-expiring'], 0],
    ['credits as text', { Credits: '1200', CreditsValidBefore: '2027-01-01' }, [], 1200],
    [
      'subscription 90 % used',
      { Subscription: 1000, SubscriptionUsedThisMonth: 900, SubscriptionValidFrom: '2026-01-01', SubscriptionValidBefore: '2027-01-01' },
      ['subscription-consumed'],
      100,
    ],
    [
      'subscription 899 used',
      { Subscription: '1000', SubscriptionUsedThisMonth: '899', SubscriptionValidFrom: '2026-01-01', SubscriptionValidBefore: '2027-01-01' },
      [],
      101,
    ],
    [
      'subscription ending soon and credit',
      {
        Credits: 50,
        CreditsValidBefore: '2027-01-01',
        Subscription: 1000,
        SubscriptionUsedThisMonth: 2000,
        SubscriptionValidFrom: '2026-01-01',
        SubscriptionValidBefore: '2026-06-30',
      },
      ['subscription-consumed', 'subscription-ending'],
      50,
    ],
    ['subscription not started', { Subscription: 1000, SubscriptionValidFrom: '2026-07-01', SubscriptionValidBefore: '2027-01-01' }, [], 0],
  ])('%s', (_, user, alerts, available) => {
    const s = creditSummary(user, today);
    expect(s.alerts.map((a) => a.key)).toEqual(alerts);
    expect(s.available).toBe(available);
  });

  it('labels and details', () => {
    const unlimited = creditSummary({ Credits: -1, CreditsValidBefore: '2026-06-20' }, today);
    expect(unlimited.label).toBe('Illimité');
    expect(unlimited.alerts[0].text).toBe('Votre crédit illimité expire le 20 juin 2026.');
    const none = creditSummary({}, today);
    expect([plain(none.label), none.details]).toEqual(['0 e-mail', ['Aucun crédit en cours.']]);
    setCurrentLocale('en');
    expect(plain(creditSummary({ Credits: 1, CreditsValidBefore: '2026-06-20' }, today).alerts[0].text)).toBe(
      'Your credit of 1 email expires on Jun 20, 2026.',
    );
  });
});

describe('credit check line', () => {
  it.each<[string, Record<string, unknown>, boolean, string]>([
    ['unlimited', { CanSend: true, Batches: [1], Details: [{ Available: -1, Unlimited: false }] }, true, 'Envoi possible : crédit illimité.'],
    ['unlimited flag, batches', { CanSend: true, Batches: [1, 2, 3], Details: [{ Available: 10, Unlimited: true }] }, true, 'Envoi possible en 3 tranches : crédit illimité.'],
    ['one available', { CanSend: true, Batches: [1], Details: [{ Available: 1, Unlimited: false }] }, true, 'Envoi possible : 1 e-mail disponible à cette date.'],
    ['batches', { CanSend: true, Batches: [1, 2], Details: [{ Available: 8000, Unlimited: false }] }, true, 'Envoi possible en 2 tranches : 8\u202f000 e-mails disponibles à cette date.'],
    ['no details', { CanSend: true, Batches: [] }, true, 'Envoi possible : 0 e-mail disponible à cette date.'],
    ['known reason', { CanSend: false, Reason: 'NOT_ENOUGH_CREDIT', Batches: [1] }, false, 'Envoi impossible : crédit insuffisant à cette date.'],
    ['failed batch', { CanSend: false, Reason: 'NOT_ENOUGH_CREDIT_DAY', FailedIndex: 1, Batches: [1, 2, 3] }, false, 'Envoi impossible (tranche 2) : au-delà du quota journalier de ce jour.'],
    ['other code', { CanSend: false, Reason: 'QUOTA_X', FailedIndex: 0, Batches: [1] }, false, 'Envoi impossible : QUOTA_X.'],
  ])('%s', (_, answer, ok, text) => {
    const got = creditCheckLine(answer as never);
    expect({ ok: got.ok, text: plain(got.text) }).toEqual({ ok, text });
  });
});

const selection = (over: Partial<SendSelection> = {}): SendSelection => ({
  selected: 0,
  invalid: 0,
  duplicate: 0,
  blocked: 0,
  alreadySent: 0,
  byColor: 0,
  byRules: 0,
  byLimit: 0,
  filtered: 0,
  consentYes: 0,
  consentNo: 0,
  ...over,
});

describe('head of the page', () => {
  it('lists the exclusions in order, and the main button follows the choice', () => {
    expect(exclusionsLine(selection({ selected: 10 }), 10)).toBe('sur 10 dans la liste');
    expect(exclusionsLine(selection({ invalid: 1, byLimit: 3, byRules: 2, duplicate: 2 }), 5000)).toBe(
      'sur 5\u202f000 dans la liste ; écartés : 1 adresse invalide, 2 doublons, 2 écartées par le filtre sur les champs, 3 au-delà de la limite',
    );
    expect(sendButtonLabel(0, false)).toBe('Envoyer la campagne');
    expect(sendButtonLabel(0, true)).toBe('Planifier la campagne');
    expect(sendButtonLabel(1, false)).toBe('Envoyer à 1 destinataire');
    expect(sendButtonLabel(4999, true)).toBe('Planifier pour 4\u202f999 destinataires');
  });
});

describe('consent', () => {
  const log = (textVersion: number, declared = true) => [{ scope: 'all', declared, textVersion, at: '2026-06-01T10:00:00Z', by: 'a@b.fr', rows: 0 }];
  it.each<[string, Partial<ConsentSettings>, boolean, boolean, string]>([
    ['in force', { declaredAll: true, log: log(2) }, true, false, 'Ouvertures mesurées pour 90 destinataires sur 100 (consentement de tous déclaré).'],
    [
      'outdated text',
      { declaredAll: true, log: log(1) },
      false,
      true,
      'Ouvertures mesurées pour 30 destinataires sur 100, plus les inconnus qui ont accepté sur la page de consentement.',
    ],
    [
      'withdrawn last',
      { declaredAll: false, log: [...log(2), { scope: 'all', declared: false, textVersion: 2, at: '2026-06-02T10:00:00Z', by: 'a@b.fr', rows: 0 }] },
      false,
      false,
      'Ouvertures mesurées pour 30 destinataires sur 100, plus les inconnus qui ont accepté sur la page de consentement.',
    ],
  ])('%s', (_, consent, inForce, outdated, line) => {
    const st = consentState(someKeys<ConsentSettings>(consent), 2);
    expect([st.inForce, st.outdated]).toEqual([inForce, outdated]);
    expect(consentLine(selection({ selected: 100, consentYes: 30, consentNo: 10 }), st.inForce)).toBe(line);
  });

  it('with every consent known the line does not mention the consent page', () => {
    expect(consentLine(selection({ selected: 2, consentYes: 1, consentNo: 1 }), false)).toBe('Ouvertures mesurées pour 1 destinataire sur 2.');
  });
});

describe('tracking accounts of the account record', () => {
  it.each<[string, Record<string, unknown> | null, string[]]>([
    ['no record yet', null, []],
    ['no list', { Credits: 3 }, []],
    ['not a list', { TrackingAccounts: 'T1' }, []],
    ['objects only, each kept', { TrackingAccounts: [{ ID: 'T1', Caption: 'Boutique' }, 'T2', null, [1], { ID: 7 }] }, ['Boutique', '7']],
  ])('%s', (_, account, captions) => {
    expect(trackingChoices(account).map(accountCaption)).toEqual(captions);
  });
});

describe('tracking account to apply', () => {
  const accounts = [
    { ID: 'T-A', Caption: 'Principal' },
    { ID: 'T-B', Caption: '' },
  ];
  it.each<[string, { accountId: string } | null, boolean, string | null, string | null, boolean]>([
    ['the campaign account, any case', { accountId: 't-b' }, false, 'T-A', 'T-B', false],
    ['a foreign locked account is kept', { accountId: 'X' }, true, null, 'X', true],
    ['a foreign unlocked account gives the remembered one', { accountId: 'X' }, false, 'T-B', 'T-B', true],
    ['no campaign account, nothing remembered', null, false, 'gone', 'T-A', false],
  ])('%s', (_, campaign, locked, remembered, id, foreign) => {
    expect(trackingToApply(campaign, locked, accounts, remembered)).toEqual({ id, foreign });
  });
});

describe('progress dialog', () => {
  const p = (over: object) => ({ test: false, scheduled: false, phase: 'send', done: 0, total: 0, ok: 0, batch: 1, batches: 1, ...over });
  it.each<[string, object | null, string, number | null, boolean]>([
    ['before any answer', null, 'Préparation des messages…', null, true],
    ['total 0 while sending', p({}), 'Envoi en cours…', null, true],
    ['second batch of three', p({ batch: 2, batches: 3, done: 2500, total: 5000, ok: 2400 }), 'Envoi en cours : tranche 2 sur 3…', 50, true],
    ['a test of one batch', p({ test: true, done: 1, total: 2 }), 'Envoi aux adresses de test…', 50, true],
    ['scheduling, first request in flight', p({ scheduled: true, batch: 1, batches: 3, total: 3 }), 'Planification sur le serveur : tranche 1 sur 3…', null, true],
    ['scheduling, one request answered', p({ scheduled: true, batch: 2, batches: 3, done: 1, total: 3 }), 'Planification sur le serveur : tranche 2 sur 3…', 33, true],
    ['checking', p({ phase: 'check', batches: 3, total: 10 }), 'Vérification du crédit pour les 3 tranches…', null, true],
    ['finishing', p({ phase: 'finish', done: 10, total: 10 }), 'Enregistrement du résultat dans la campagne…', 100, false],
  ])('%s', (_, record, text, percent, canInterrupt) => {
    const v = progressView({ test: false, scheduled: false }, record as never);
    expect([v.text, v.percent, v.canInterrupt]).toEqual([text, percent, canInterrupt]);
  });

  it('counts what was handed over', () => {
    const v = progressView({ test: false, scheduled: false }, p({ done: 2500, total: 5000, ok: 2400 }) as never);
    expect(v.counts).toBe('2\u202f500 / 5\u202f000 destinataires transmis · 2\u202f400 acceptés');
    expect(progressView({ test: false, scheduled: true }, null).title).toBe('Planification de la campagne');
    // a sending of one request: nothing handed over until it is answered, so the bar runs
    const inFlight = progressView({ test: false, scheduled: false }, p({ total: 1200 }) as never);
    expect([inFlight.percent, inFlight.counts]).toEqual([null, '1 200 destinataires']);
  });
});
