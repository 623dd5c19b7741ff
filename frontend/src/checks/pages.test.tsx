import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { AntispamPage } from './AntispamPage';
import { ChecklistPage } from './ChecklistPage';
import type { CheckPoint, ChecklistReply } from './points';
import { PreSendDialog } from './PreSendDialog';
import { StepBanner } from './StepBanner';

afterEach(() => {
  cleanup();
  removeShell();
});

const point = (p: Partial<CheckPoint>): CheckPoint => ({
  id: 'p',
  group: 'Message',
  label: 'Objet',
  status: 'warn',
  summary: 'Résumé.',
  details: [],
  fix: null,
  show: null,
  ...p,
});

const result = (items: CheckPoint[], online = true): ChecklistReply => ({
  items,
  errors: items.filter((i) => i.status === 'error').length,
  warnings: items.filter((i) => i.status === 'warn').length,
  online,
  at: '2026-03-02T09:05:00Z',
});

const buttons = (root: HTMLElement) => [...root.querySelectorAll('button')].map((b) => b.textContent);

describe('pre-send dialog', () => {
  it.each([
    ['warnings only, continuing offered', [point({ status: 'warn' })], true, ['Annuler', 'Continuer quand même']],
    ['one error, continuing offered', [point({ status: 'error' }), point({ status: 'warn' })], true, ['Fermer']],
    ['warnings only, nothing to continue', [point({ status: 'warn' })], false, ['Fermer']],
  ])('%s', (_name, items, offered, foot) => {
    const onContinue = vi.fn();
    render(<PreSendDialog result={result(items)} onContinue={offered ? onContinue : undefined} onClose={() => {}} onFix={() => {}} />);
    const footer = document.querySelector('.dialog-foot') as HTMLElement;
    expect(buttons(footer)).toEqual(foot);
    expect(document.activeElement?.textContent).toBe(foot[0]);
    if (foot.length > 1) {
      fireEvent.click(screen.getByText('Continuer quand même'));
      expect(onContinue).toHaveBeenCalledOnce();
    }
  });

  it('lists errors, warnings and unknowns only, errors first, and closes before a fix acts', () => {
    const order: string[] = [];
    render(
      <PreSendDialog
        result={result([
          point({ id: 'a', label: 'A', status: 'ok' }),
          point({ id: 'b', label: 'B', status: 'unknown', group: 'Envoi' }),
          point({ id: 'c', label: 'C', status: 'warn', fix: 'senders' }),
          point({ id: 'd', label: 'D', status: 'info' }),
          point({ id: 'e', label: 'E', status: 'error', group: 'Envoi' }),
        ])}
        onClose={() => order.push('close')}
        onFix={(k) => order.push(k)}
      />,
    );
    expect([...document.querySelectorAll('.cp-label')].map((e) => e.textContent)).toEqual(['E', 'B', 'C']);
    expect([...document.querySelectorAll('.cp-group h3')].map((e) => e.textContent)).toEqual(['Envoi', 'Message']);
    fireEvent.click(screen.getByText('Gérer mes expéditeurs'));
    expect(order).toEqual(['close', 'senders']);
  });

  it('closes on Escape', () => {
    const onClose = vi.fn();
    render(<PreSendDialog result={result([point({})])} onClose={onClose} onFix={() => {}} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('checklist page', () => {
  it('shows the offline banner, the points with their actions, and a detail toggle only where it adds', async () => {
    const shell = installShell({
      checklist_run: result(
        [
          point({ id: 'rec', group: 'Destinataires', label: 'Destinataires retenus', status: 'ok', summary: '3 destinataires.' }),
          point({ id: 'subj', label: 'Objet', summary: 'Objet vide.', details: ['Objet vide.'], fix: 'message', show: 'subject' }),
          point({ id: 'links', label: 'Liens', status: 'error', summary: '2 liens cassés.', details: ['a', 'b'], fix: 'editor' }),
        ],
        false,
      ),
    });
    const onFix = vi.fn();
    render(<ChecklistPage onFix={onFix} onToast={() => {}} />);
    await screen.findByText("Hors connexion : les points qui demandent l'API ne sont pas vérifiés.");
    expect(shell.lastDocCall()).toMatchObject({ cmd: 'checklist_run', args: { scheduledAt: null } });
    expect(screen.getByText('1 problème bloquant')).toBeTruthy();
    expect(screen.getByText('1 point en ordre')).toBeTruthy();
    expect(document.querySelectorAll('.cp-toggle')).toHaveLength(1);
    fireEvent.click(screen.getByText('Détail'));
    expect([...document.querySelectorAll('.cp-details li')].map((e) => e.textContent)).toEqual(['a', 'b']);
    fireEvent.click(screen.getByText('Montre-moi'));
    fireEvent.click(screen.getByText("Ouvrir l'éditeur"));
    expect(onFix.mock.calls.map((c) => c[0])).toEqual(['show:subject', 'editor']);
    expect(screen.queryByText('Page Message')).toBeNull();
  });

  it('keeps waiting after a failed run, and shows the result of the next one', async () => {
    let fail = true;
    installShell({ checklist_run: () => (fail ? new Error('Aucune campagne ouverte.') : result([point({ status: 'ok' })])) });
    const onToast = vi.fn();
    render(<ChecklistPage onFix={() => {}} onToast={onToast} />);
    await waitFor(() => expect(onToast).toHaveBeenCalledWith('Aucune campagne ouverte.', true));
    expect(screen.getByText('Vérification de la campagne…')).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByText('Vérifier à nouveau'));
    await screen.findByText('1 point en ordre');
  });
});

describe('antispam page', () => {
  const analysis = {
    analysis: {
      score: 6.25,
      threshold: 5,
      status: 'fail',
      rules: [
        { code: 'DKIM_MISSING', note: 3.5, description: '<p>Signez vos envois : <a href="#domains">vos domaines</a>.</p>' },
        { code: 'BIG_IMAGE', note: 2.75, description: '' },
      ],
    },
    at: '2026-03-02T09:05:00Z',
  };

  it('shows the score, the full meter and the rules; the domains link asks for its dialog', async () => {
    installShell({ antispam_run: analysis });
    const onFix = vi.fn();
    render(<AntispamPage onFix={onFix} onToast={() => {}} />);
    await screen.findByText('Score 6,3');
    expect(screen.getByText('/ seuil 5')).toBeTruthy();
    expect((document.querySelector('.as-meter > div') as HTMLElement).style.width).toBe('100%');
    expect([...document.querySelectorAll('.as-note')].map((e) => e.textContent)).toEqual(['+3,5', '+2,8']);
    // a rule without description shows its code as text and again as the code line
    expect(screen.getAllByText('BIG_IMAGE')).toHaveLength(2);
    fireEvent.click(screen.getByText('vos domaines'));
    expect(onFix).toHaveBeenCalledWith('domains');
  });

  it('shows a failure in a banner that leads to the message page, keeping the last result', async () => {
    let fail = false;
    installShell({
      antispam_run: () => (fail ? new Error('Analyse impossible : choisissez un expéditeur et créez le message.') : analysis),
    });
    const onFix = vi.fn();
    render(<AntispamPage onFix={onFix} onToast={() => {}} />);
    await screen.findByText('Score 6,3');
    fail = true;
    fireEvent.click(screen.getByText('Relancer le test'));
    await screen.findByText('Analyse impossible : choisissez un expéditeur et créez le message.');
    expect(screen.getByText('Score 6,3')).toBeTruthy();
    fireEvent.click(screen.getByText('Page Message'));
    expect(onFix).toHaveBeenCalledWith('message');
  });
});

describe('step banner', () => {
  it('shows the first point, expands to all, and hides', () => {
    const onHide = vi.fn();
    const points = [
      { step: 'send', id: 'a', status: 'warn', summary: 'Pas de test.', fix: 'test', show: null },
      { step: 'send', id: 'b', status: 'error', summary: 'Crédit insuffisant.', fix: 'credits', show: null },
      { step: 'send', id: 'c', status: 'warn', summary: 'Lots.', fix: null, show: 'batches' },
    ];
    render(<StepBanner points={points} pageFixes={['send', 'test']} onFix={() => {}} onHide={onHide} />);
    expect(document.querySelector('.step-banner')?.classList.contains('ko')).toBe(true);
    expect([...document.querySelectorAll('.sb-summary')].map((e) => e.textContent)).toEqual(['Pas de test.']);
    expect(screen.queryByText('Envoyer un test')).toBeNull();
    act(() => fireEvent.click(screen.getByText('+ 2 autres points')));
    expect([...document.querySelectorAll('.sb-summary')]).toHaveLength(3);
    expect(screen.getByText('Obtenir du crédit')).toBeTruthy();
    act(() => fireEvent.click(screen.getByText('Réduire')));
    expect([...document.querySelectorAll('.sb-summary')]).toHaveLength(1);
    fireEvent.click(screen.getByTitle("Masquer jusqu'au prochain point"));
    expect(onHide).toHaveBeenCalledOnce();
  });
});

describe('show me', () => {
  it('brings the marked element forward, focuses its first field and tells the pages', async () => {
    const { showTarget } = await import('./showMe');
    render(
      <div>
        <div data-show="subject">
          <label>Objet</label>
          <input aria-label="objet" />
        </div>
      </div>,
    );
    const heard: unknown[] = [];
    const listener = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener('cor-show', listener);
    try {
      expect(await showTarget('subject')).toBe(true);
      expect(document.querySelector('[data-show="subject"]')?.classList.contains('show-me')).toBe(true);
      expect(document.activeElement).toBe(screen.getByLabelText('objet'));
      expect(heard).toEqual(['subject']);
    } finally {
      window.removeEventListener('cor-show', listener);
    }
  });
});
