import { describe, expect, it } from 'vitest';
import { newTestAddresses, nextConsent } from './marks';
import { nextSort } from './recipientsPage/RecipientsPage';

describe('row markings', () => {
  it('cycles consent unknown, yes, no, unknown', () => {
    expect([nextConsent(null), nextConsent(true), nextConsent(false)]).toEqual([true, false, null]);
  });

  it('adds only new test addresses and caps the list itself at 50', () => {
    const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `t${i + from}@x.fr`);
    expect(newTestAddresses(['A@x.fr'], ['a@X.fr', ' ', 'b@x.fr', 'B@x.fr'])).toEqual(['b@x.fr']);
    expect(newTestAddresses([], many(50))).toHaveLength(50);
    expect(newTestAddresses([], many(51))).toBeNull();
    // 10 already there and 41 new would make 51
    expect(newTestAddresses(many(10), many(51))).toBeNull();
    expect(newTestAddresses(many(10), many(50))).toHaveLength(40);
  });

  it('sorts a header ascending, descending, then not at all', () => {
    let view = { sortBy: null as string | null, sortAsc: true };
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      view = { ...view, ...nextSort(view, 'email') };
      seen.push(`${view.sortBy}:${view.sortAsc}`);
    }
    expect(seen).toEqual(['email:true', 'email:false', 'null:true']);
  });
});
