import { describe, expect, it } from 'vitest';
import { readScheduledSending } from '../bridge';
import { cancelQuestion } from './ScheduledDialog';
import { ownDomains, domainChecks } from './DomainsDialog';

describe('account dialogs', () => {
  it('asks before cancelling one or several scheduled sendings, with their e-mails', () => {
    const one = cancelQuestion([readScheduledSending({ SendingId: 4, NbMails: 1 })]);
    expect(one.text).toBe('Annuler cet envoi planifié (1 e\u2011mail) ? Il ne partira pas et son crédit vous est rendu.');
    expect(one.buttons.map((b) => b.label)).toEqual(["Annuler l'envoi", 'Le garder']);
    const two = cancelQuestion([
      readScheduledSending({ SendingId: 4, NbMails: 1200 }),
      readScheduledSending({ SendingId: 5, NbMails: '300' }),
    ]);
    expect(two.text).toBe(
      'Annuler ces 2 envois planifiés (1\u202f500 e\u2011mails) ? Ils ne partiront pas et leur crédit vous est rendu.',
    );
    expect(two.buttons[0]).toMatchObject({ id: 'ok', label: 'Annuler les envois', danger: true });
  });

  it('shows a reserved domain once, as reserved, and names the failing checks', () => {
    const own = ownDomains([{ Domain: 'Durand.example' }, { Domain: 'exemple.fr' }], [{ Domain: 'durand.example' }]);
    expect(own.map((d) => d.Domain)).toEqual(['exemple.fr']);
    const checks = domainChecks({ SPF_valid: 1, DKIM_valid: true, DMARC_valid: 0, Auth_detail: { TRCK: { TRCK_dns_mode: '1' } } });
    expect(checks.filter((c) => !c.ok).map((c) => c.name)).toEqual(['DMARC', 'Tracking']);
    expect(domainChecks({})[3].name).toBe('Tracking (fichiers)');
  });
});
