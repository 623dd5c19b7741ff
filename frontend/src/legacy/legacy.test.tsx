import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LegacyReport } from '../bridge/generated';
import { someKeys } from '../test/replies';
import { setLocale } from '../text';
import { setNoticeRecorder } from '../ui/notice';
import { ConversionReport, addressLines, checkLines, knowLines } from './ConversionReport';
import { ConvertNameDialog, convertNameSeed } from './ConvertNameDialog';

const nameCheck = vi.fn();
const attachmentAdd = vi.fn();
const personalAttachmentSet = vi.fn();
vi.mock('../bridge', async (orig) => ({
  ...(await orig<typeof import('../bridge')>()),
  nameCheck: (...a: unknown[]) => nameCheck(...a),
  attachmentAdd: (...a: unknown[]) => attachmentAdd(...a),
  personalAttachmentSet: (...a: unknown[]) => personalAttachmentSet(...a),
}));

afterEach(() => {
  cleanup();
  setLocale('fr');
  nameCheck.mockReset();
  attachmentAdd.mockReset();
  personalAttachmentSet.mockReset();
  setNoticeRecorder(null);
});

const clean = someKeys<LegacyReport>({ rows: 3, columns: ['email', 'nom'], renamed: [], message: true });

describe('conversion report', () => {
  it('a conversion with no problem has no lines to check and a single line to know', () => {
    expect(checkLines(clean)).toEqual([]);
    expect(knowLines(clean)).toEqual(['Message repris : les champs [Champ] sont devenus {{Champ}}.']);
    expect(addressLines(clean)).toEqual([]);
  });

  it.each<[string, Partial<LegacyReport>, string[]]>([
    ['unreadable rows, singular', { skippedRows: 1 }, ["1 ligne illisible dans l'ancien fichier, non reprise."]],
    ['unreadable rows, plural', { skippedRows: 2 }, ["2 lignes illisibles dans l'ancien fichier, non reprises."]],
    [
      'the order of the report',
      { unknownColors: 3, attachmentsSkipped: ['a.pdf'], personalAttachment: true, filterToRedo: '[Age] > 3', functionsToRedo: ['f'] },
      [
        "Filtre d'envoi sur un champ à refaire (Filtres & envoi) : le nouveau logiciel ne compare pas les nombres et les dates.",
        "Fonctions dont la condition est à refaire (Message > Fonctions), l'envoi est bloqué d'ici là :",
        'Pièce jointe personnalisée reprise (un fichier par destinataire) : vérifiez dans Message > Pièces jointes que ses fichiers sont bien sur ce poste.',
        'Pièces jointes non reprises :',
        "3 surlignages d'une couleur inconnue ignorés.",
      ],
    ],
    ['empty lists say nothing', { unconvertedFields: [], functionsToRedo: [], attachmentsSkipped: [], filterToRedo: null }, []],
  ])('lines to check: %s', (_, r, texts) => {
    expect(checkLines(someKeys<LegacyReport>(r)).map((l) => l.text)).toEqual(texts);
  });

  it('address lines keep their order and drop zero counts', () => {
    expect(addressLines(someKeys<LegacyReport>({ highlighted: 4, invalid: 2, duplicate: 0, bounced: 1 }))).toEqual([
      { label: 'Adresses invalides', n: 2 },
      { label: 'NPAI', n: 1 },
      { label: 'Lignes surlignées', n: 4 },
    ]);
  });

  it('shows tiles, renamed columns and listed values in English, and closes on Escape', () => {
    setLocale('en');
    const onClose = vi.fn();
    render(
      <ConversionReport
        source="promo.emailing"
        report={{ ...clean, rows: 1, sendings: 2, renamed: [['Consentement', 'Consentement (ancienne colonne)']], unconvertedFields: ['[Date]'] }}
        onClose={onClose}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Conversion report of promo.emailing' })).toBeTruthy();
    expect(screen.getByText('recipient')).toBeTruthy();
    expect(screen.getByText('sendings in the history')).toBeTruthy();
    expect(screen.getByText('Consentement (ancienne colonne)').tagName).toBe('CODE');
    expect(screen.getByText('[Date]')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('OK');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the old campaign's attachments", () => {
  const info = { fileName: 'Promo.ruvarivedo' };
  const offer = (r: Partial<LegacyReport>) => {
    const onClose = vi.fn();
    const onInfo = vi.fn();
    const notices: [string, string][] = [];
    setNoticeRecorder((text, _long, o) => notices.push([o.level ?? 'info', text]));
    render(<ConversionReport source="promo.emailing" report={{ ...clean, ...r }} onClose={onClose} onInfo={onInfo} />);
    return { onClose, onInfo, notices };
  };

  it.each<[string, Partial<LegacyReport>, () => void, [string, string][]]>([
    [
      'shared files, one refused by the attachments',
      { attachmentsOffered: ['C:/docs/a.pdf', 'C:/docs/b.pdf'] },
      () => attachmentAdd.mockResolvedValueOnce({ info, errors: ['« b.pdf » est illisible : refus'] }),
      [['error', 'Pièces jointes non ajoutées : « b.pdf » est illisible : refus']],
    ],
    [
      'shared files, all attached',
      { attachmentsOffered: ['C:/docs/a.pdf'] },
      () => attachmentAdd.mockResolvedValueOnce({ info, errors: [] }),
      [['info', '1 pièce jointe ajoutée.']],
    ],
    [
      'a file per recipient',
      { personalAttachmentOffered: 'C:\\Factures\\{{Nom}}.pdf' },
      () => personalAttachmentSet.mockResolvedValueOnce({ info }),
      [
        [
          'info',
          'Pièce jointe personnalisée reprise (un fichier par destinataire) : vérifiez dans Message > Pièces jointes que ses fichiers sont bien sur ce poste.',
        ],
      ],
    ],
  ])('are listed, then attached once confirmed: %s', async (_, r, answer, notices) => {
    answer();
    const shown = offer(r);
    expect(screen.getByText("Pièces jointes de l'ancienne campagne")).toBeTruthy();
    for (const v of [...(r.attachmentsOffered ?? []), r.personalAttachmentOffered ?? []].flat()) expect(screen.getByText(v)).toBeTruthy();
    // Enter declines: the files of this computer go only on a click.
    expect(document.activeElement?.textContent).toBe('Ne pas joindre');
    expect(screen.queryByText('OK')).toBeNull();
    fireEvent.click(screen.getByText('Joindre'));
    await waitFor(() => expect(shown.onClose).toHaveBeenCalledTimes(1));
    if (r.attachmentsOffered) expect(attachmentAdd).toHaveBeenCalledWith(r.attachmentsOffered);
    else expect(attachmentAdd).not.toHaveBeenCalled();
    if (r.personalAttachmentOffered) expect(personalAttachmentSet).toHaveBeenCalledWith(r.personalAttachmentOffered);
    else expect(personalAttachmentSet).not.toHaveBeenCalled();
    expect(shown.onInfo).toHaveBeenCalledWith(info);
    expect(shown.notices).toEqual(notices);
  });

  it.each([
    ['the decline button', () => fireEvent.click(screen.getByText('Ne pas joindre'))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('declined with %s, nothing is attached', (_, decline) => {
    const shown = offer({ attachmentsOffered: ['C:/docs/a.pdf'], personalAttachmentOffered: null });
    decline();
    expect(shown.onClose).toHaveBeenCalledTimes(1);
    expect(attachmentAdd).not.toHaveBeenCalled();
    expect(personalAttachmentSet).not.toHaveBeenCalled();
    expect(shown.notices).toEqual([]);
  });

  it('a failed call is shown and the report still closes', async () => {
    attachmentAdd.mockRejectedValueOnce(new Error('La campagne a changé pendant la lecture des fichiers : aucun fichier n\'a été joint.'));
    const shown = offer({ attachmentsOffered: ['C:/docs/a.pdf'] });
    fireEvent.click(screen.getByText('Joindre'));
    await waitFor(() => expect(shown.onClose).toHaveBeenCalledTimes(1));
    expect(shown.onInfo).not.toHaveBeenCalled();
    expect(shown.notices).toEqual([
      ['error', "Pièces jointes non ajoutées : La campagne a changé pendant la lecture des fichiers : aucun fichier n'a été joint."],
    ]);
  });
});

describe('conversion name', () => {
  it.each([
    ['promo.emailing', 'promo'],
    ['edb.edb', 'edb'],
    ['relance.v2.save', 'relance.v2'],
    ['sans-extension', 'sans-extension'],
  ])('%s is proposed as %s', (source, seed) => expect(convertNameSeed(source)).toBe(seed));

  it('keeps "Convertir" inactive for spaces, shows a refused name under the field, answers the trimmed name', async () => {
    const onAnswer = vi.fn();
    render(<ConvertNameDialog source="promo.emailing" cloud onAnswer={onAnswer} />);
    const field = screen.getByLabelText('Nom de la nouvelle campagne') as HTMLInputElement;
    expect(field.value).toBe('promo');
    const convert = screen.getByText('Convertir') as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(convert.disabled).toBe(true);
    nameCheck.mockRejectedValueOnce(new Error('Nom de campagne invalide.'));
    fireEvent.change(field, { target: { value: ' a/b ' } });
    fireEvent.click(convert);
    await screen.findByText('Nom de campagne invalide.');
    expect(nameCheck).toHaveBeenLastCalledWith('a/b', true);
    fireEvent.change(field, { target: { value: ' Promo 2025 ' } });
    expect(screen.queryByText('Nom de campagne invalide.')).toBeNull();
    nameCheck.mockResolvedValueOnce({ name: 'Promo 2025' });
    fireEvent.click(convert);
    await waitFor(() => expect(onAnswer).toHaveBeenCalledWith('Promo 2025'));
  });
});
