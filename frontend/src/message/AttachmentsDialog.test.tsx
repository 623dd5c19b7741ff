import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PersonalCheck } from '../bridge/generated';
import { installShell, removeShell } from '../test/fakeShell';
import { setCurrentLocale } from '../text';
import { AttachmentsDialog } from './AttachmentsDialog';

beforeEach(() => setCurrentLocale('fr'));
afterEach(() => {
  cleanup();
  removeShell();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

const HELD =
  'Un fichier par destinataire : confirmez sur ce poste le dossier des fichiers, /home/autre/Documents (la campagne a été préparée sur un autre poste ou par un autre utilisateur). Choisissez-le dans « Pièces jointes ».';

const check = (over: Partial<PersonalCheck>): PersonalCheck => ({
  pattern: '/home/autre/Documents/{{Document}}.txt',
  problem: HELD,
  recipients: 1,
  found: 0,
  issueCount: 0,
  issues: [],
  example: null,
  testMissing: [],
  folder: '/home/autre/Documents',
  held: true,
  ...over,
});

const state = (personal: PersonalCheck) => ({ attachments: [], cloudFiles: [], personal, info: null, errors: [], uploaded: null });

describe('a one-file-per-recipient pattern chosen elsewhere', () => {
  it('names its folder and has it chosen in a folder dialog, the file name kept', async () => {
    const confirmed = check({ pattern: '/home/moi/Relevés/{{Document}}.txt', folder: '/home/moi/Relevés', held: false, problem: null, found: 1 });
    const fake = installShell(
      { attachments_list: state(check({})), personal_attachment_set: state(confirmed) },
      {},
      { dialog_open: '/home/moi/Relevés' },
    );
    render(<AttachmentsDialog onInfo={() => {}} onToast={() => {}} onClose={() => {}} />);
    await flush();
    expect(screen.getByText(HELD)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Choisir le dossier…' }));
    await flush();
    expect(fake.shell).toHaveBeenCalledWith('dialog_open', expect.objectContaining({ directory: true, defaultPath: '/home/autre/Documents' }));
    expect(fake.lastDocCall()).toMatchObject({ cmd: 'personal_attachment_set', args: { pattern: '/home/moi/Relevés/{{Document}}.txt' } });
    expect(screen.queryByRole('button', { name: 'Choisir le dossier…' })).toBeNull();
    expect(screen.getByText('1 fichier trouvé : le destinataire a le sien.')).toBeTruthy();
  });

  it('changes nothing when the dialog is cancelled', async () => {
    const fake = installShell({ attachments_list: state(check({})) }, {}, { dialog_open: null });
    render(<AttachmentsDialog onInfo={() => {}} onToast={() => {}} onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Choisir le dossier…' }));
    await flush();
    expect(fake.invoke.mock.calls.filter((c) => c[0] === 'doc_call').map((c) => c[1].cmd)).toEqual(['attachments_list']);
  });
});
