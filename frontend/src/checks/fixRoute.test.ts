import { describe, expect, it } from 'vitest';
import type { RibbonDialogKey } from '../app/layout';
import { fixRoute } from './fixRoute';

const isDialog = (key: string): key is RibbonDialogKey => key === 'senders' || key === 'domains';

describe('fix keys', () => {
  it.each([
    ['page:report', { kind: 'page', page: 'report' }],
    ['message', { kind: 'page', page: 'message' }],
    ['antispam', { kind: 'page', page: 'antispam' }],
    ['recipients', { kind: 'page', page: 'recipients' }],
    ['send', { kind: 'page', page: 'send' }],
    ['test', { kind: 'page', page: 'send' }],
    ['show:fromEmail', { kind: 'show', page: 'message', target: 'fromEmail' }],
    ['show:testSend', { kind: 'show', page: 'send', target: 'testSend' }],
    ['show:clean', { kind: 'show', page: 'recipients', target: 'clean' }],
    ['show:elsewhere', { kind: 'show', page: null, target: 'elsewhere' }],
    ['editor', { kind: 'editor' }],
    ['invalid', { kind: 'invalid' }],
    ['typos', { kind: 'typos' }],
    ['credits', { kind: 'credits' }],
    ['senders', { kind: 'dialog', key: 'senders' }],
    ['domains', { kind: 'dialog', key: 'domains' }],
    ['mystery', { kind: 'none' }],
  ])('%s', (fix, route) => {
    expect(fixRoute(fix, isDialog)).toEqual(route);
  });
});
