import { describe, expect, it } from 'vitest';
import { entrySize, folderLabel, percent, transferText, withoutCampaignExtension } from './format';

describe('the Cloud dialogs', () => {
  it('write sizes, folders and names as the browser shows them', () => {
    expect([entrySize(0), entrySize(1023), entrySize(1024), entrySize(1048575), entrySize(1572864)]).toEqual([
      '0 o',
      '1023 o',
      '1 Ko',
      '1024 Ko',
      '1,5 Mo',
    ]);
    expect([folderLabel('/'), folderLabel('/Clients/2024')]).toEqual(['Cloud (racine)', 'Clients › 2024']);
    expect(withoutCampaignExtension('Relance.RUVARIVEDO')).toBe('Relance');
  });

  it('name the step of a transfer, and its end while the Cloud stores the file', () => {
    expect(transferText(null)).toBe('Vérification dans le Cloud…');
    expect(transferText({ phase: 'upload', done: 5, total: 10 })).toBe('Envoi vers le Cloud…');
    expect(transferText({ phase: 'upload', done: 10, total: 10 })).toBe('Rangement dans le Cloud…');
    expect(transferText({ phase: 'open', done: 0, total: 0 }, 'Conversion au nouveau format…')).toBe('Conversion au nouveau format…');
    expect(percent({ phase: 'download', done: 2, total: 3 })).toBe(67);
  });
});
