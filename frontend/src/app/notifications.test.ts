import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale, pluralText, uiText } from '../text';
import {
  addNotification,
  loadNotifications,
  notificationLabel,
  notificationText,
  saveNotifications,
  unreadCount,
  type Notification,
} from './notifications';

afterEach(() => {
  window.localStorage.clear();
  setCurrentLocale('fr');
});

const notice = (text: string, long = false, level: 'info' | 'error' = 'info') => ({ text, long, level, campaign: null, action: null });

describe('notifications', () => {
  it('numbers them newest first and keeps the last hundred', () => {
    let list: Notification[] = [];
    for (let i = 1; i <= 101; i++) list = addNotification(list, notice(`n${i}`), new Date(Date.UTC(2026, 0, 1, 0, 0, i)));
    expect(list).toHaveLength(100);
    expect([list[0].id, list[0].text, list.at(-1)!.text]).toEqual([101, 'n101', 'n2']);
    saveNotifications('T1', list);
    window.localStorage.setItem('cor.notes.T2', 'pas du JSON');
    expect(loadNotifications('T1')).toHaveLength(100);
    expect(loadNotifications('T2')).toEqual([]);
  });

  it('counts only important ones raised after the panel was opened', () => {
    const at = (s: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, s));
    let list: Notification[] = [];
    list = addNotification(list, notice('plain'), at(5));
    list = addNotification(list, notice('long', true), at(6));
    list = addNotification(list, notice('failure', false, 'error'), at(7));
    expect(unreadCount(list, '')).toBe(2);
    expect(unreadCount(list, at(6).toISOString())).toBe(1);
    expect(unreadCount(list, at(8).toISOString())).toBe(0);
  });

  it('shows kept notices in the language chosen since, after being stored', () => {
    // Made in French, read back from storage, shown in English; a text of no row stays as shown.
    let list: Notification[] = [];
    list = addNotification(list, notice(uiText('« {name} » récupérée : enregistrez-la pour conserver ces modifications.', { name: 'A.ruvarivedo' })));
    list = addNotification(list, {
      ...notice(pluralText(3, 'Campagne anonymisée : {n} destinataire effacé.', 'Campagne anonymisée : {n} destinataires effacés.')),
      action: { label: uiText('Ouvrir'), fix: 'open' },
    });
    list = addNotification(list, notice('Réponse du serveur : 502'));
    // Kept by an earlier version, which stored no source.
    list = [{ ...addNotification([], notice('Aucune campagne ouverte.', true, 'error'))[0], id: list[0].id + 1, source: undefined }, ...list];
    // A failure the core wrote in French, as it reached the page.
    list = addNotification(list, notice('Enregistrement impossible : Aucune campagne ouverte.', true, 'error'));
    saveNotifications('T1', list);
    setCurrentLocale('en');
    const kept = loadNotifications('T1');
    expect(kept.map(notificationText)).toEqual([
      'Unable to save: No campaign open.',
      'No campaign open.',
      'Réponse du serveur : 502',
      'Campaign anonymized: 3 recipients erased.',
      '“A.ruvarivedo” recovered: save it to keep these changes.',
    ]);
    expect(notificationLabel(kept[3])).toBe('Open');
  });
});
