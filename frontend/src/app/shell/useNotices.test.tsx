import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { showNotice } from '../../ui/notice';
import type { DocInfo } from '../flows';
import { useNotices } from './useNotices';

describe('the notices recorded', () => {
  it.each<[string, string | undefined, string]>([
    ['tagged with the campaign open', undefined, 'Sans titre.ruvarivedo'],
    ['tagged with the campaign they are about', 'Relance.ruvarivedo', 'Relance.ruvarivedo'],
  ])('are %s', (_, about, tagged) => {
    const dispatch = vi.fn();
    const infoRef = { current: { fileName: 'Sans titre.ruvarivedo' } as DocInfo };
    const hook = renderHook(() => useNotices('T1', [], infoRef, dispatch));
    showNotice('Fichier introuvable : x', true, about === undefined ? {} : { campaign: about });
    hook.unmount();
    const recorded = dispatch.mock.calls.map((c) => c[0]).filter((a) => a.type === 'noticeRecorded');
    expect(recorded.map((a) => a.notice.campaign)).toEqual([tagged]);
  });
});
