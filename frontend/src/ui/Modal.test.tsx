import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';

afterEach(cleanup);

function Page(p: { escape?: boolean; inner?: boolean; onWindowEscape?: () => void }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <div>
      <button onClick={() => setOpen(true)}>Ouvrir</button>
      <button>Derrière</button>
      {open && (
        <Modal
          label="Cadre"
          onEscape={p.escape === false ? null : () => setOpen(false)}
          outside={inner && <Modal label="Dessus" onEscape={() => setInner(false)}><button>Dessus seul</button></Modal>}
        >
          <button>Premier</button>
          <input aria-label="Champ" onKeyDown={(e) => e.key === 'Escape' && e.currentTarget.value && e.stopPropagation()} />
          <button disabled>Éteint</button>
          <button onClick={() => setInner(true)}>Dernier</button>
        </Modal>
      )}
    </div>
  );
}

const open = () => {
  const opener = screen.getByText('Ouvrir');
  opener.focus();
  fireEvent.click(opener);
  return opener;
};
const key = (k: string, shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k, shiftKey });

describe('Modal', () => {
  it('takes the focus, keeps Tab inside and gives the focus back on close', () => {
    render(<Page />);
    const opener = open();
    const box = screen.getByRole('dialog', { name: 'Cadre' });
    expect(document.activeElement).toBe(box);
    // From the box, from the last and from the first: Tab wraps, skipping the disabled button.
    for (const [from, shift, to] of [
      [null, false, 'Premier'],
      ['Dernier', false, 'Premier'],
      ['Premier', true, 'Dernier'],
    ] as const) {
      (from ? screen.getByText(from) : box).focus();
      key('Tab', shift);
      expect(document.activeElement).toBe(screen.getByText(to));
    }
    // Focus sent behind the dialog comes back to it.
    act(() => screen.getByText('Derrière').focus());
    expect(box.contains(document.activeElement)).toBe(true);
    key('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  // The opener may be gone when the dialog closes (a menu's item), or have lost the focus before it
  // opened (a button disabled while its action ran): the focus goes back to the newest element
  // that had it and can take it, never to the page's body.
  it('gives the focus back to what had it last when the opener is gone or lost it', () => {
    function Page2() {
      const [menu, setMenu] = useState(false);
      const [open, setOpen] = useState(false);
      const [busy, setBusy] = useState(false);
      return (
        <div>
          <button onClick={() => setMenu(true)}>Menu</button>
          {menu && (
            <button autoFocus onClick={() => (setMenu(false), setOpen(true))}>
              Supprimer…
            </button>
          )}
          <button disabled={busy} onClick={() => setBusy(true)}>
            Enregistrer
          </button>
          <button onClick={() => setOpen(true)}>Ouvrir après</button>
          {open && (
            <Modal label="Question" onEscape={() => (setOpen(false), setBusy(false))}>
              <button onClick={() => (setOpen(false), setBusy(false))}>Annuler</button>
            </Modal>
          )}
        </div>
      );
    }
    render(<Page2 />);
    // From a menu's item, which goes as the dialog opens: back to the menu's button.
    act(() => screen.getByText('Menu').focus());
    fireEvent.click(screen.getByText('Menu'));
    act(() => screen.getByText('Supprimer…').focus());
    fireEvent.click(screen.getByText('Supprimer…'));
    fireEvent.click(screen.getByText('Annuler'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByText('Menu'));
    // From a button disabled while its action runs (the focus fell to the body), the dialog
    // opened meanwhile: back to it once Escape closes the dialog and the action ends.
    const save = screen.getByText('Enregistrer');
    act(() => save.focus());
    fireEvent.click(save);
    act(() => save.blur()); // as the window does for a button that becomes disabled
    act(() => screen.getByText('Ouvrir après').click());
    key('Escape');
    expect(document.activeElement).toBe(save);
  });

  it('hands Escape to the top dialog only, and to no one when it is refused', () => {
    const seen = vi.fn();
    const onWindow = (e: KeyboardEvent) => e.key === 'Escape' && seen();
    window.addEventListener('keydown', onWindow);
    try {
      render(<Page />);
      open();
      screen.getByText('Dernier').focus();
      fireEvent.click(screen.getByText('Dernier'));
      expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Dessus' }));
      // Aimed at the body or at the dialog underneath, Escape still closes the top one.
      act(() => (document.activeElement as HTMLElement).blur());
      key('Escape');
      expect(screen.queryByRole('dialog', { name: 'Dessus' })).toBeNull();
      expect(screen.getByRole('dialog', { name: 'Cadre' })).toBeTruthy();
      expect(document.activeElement).toBe(screen.getByText('Dernier'));
      // A field that uses Escape keeps it.
      const field = screen.getByLabelText('Champ');
      field.focus();
      fireEvent.change(field, { target: { value: 'x' } });
      key('Escape');
      expect(screen.getByRole('dialog', { name: 'Cadre' })).toBeTruthy();
      expect(seen).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', onWindow);
    }
    cleanup();
    render(<Page escape={false} />);
    open();
    key('Escape');
    expect(screen.getByRole('dialog', { name: 'Cadre' })).toBeTruthy();
  });
});
