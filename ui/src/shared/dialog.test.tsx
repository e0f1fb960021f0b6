// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { Dialog, DialogActions } from './dialog';
import { FactList } from './factlist';
import { Card } from './ui';

afterEach(cleanup);

function Harness({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button onClick={() => setOpen(true)}>Open</button>
      {open && (
        <Dialog
          title="Edit organisation"
          subject={<FactList facts={[['Name', 'Acme']]} />}
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
        >
          <label for="n">Name</label>
          <input id="n" />
          <DialogActions>
            <button>Save</button>
          </DialogActions>
        </Dialog>
      )}
    </div>
  );
}

function open() {
  const opener = screen.getByRole('button', { name: 'Open' });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe('Dialog', () => {
  it('leaves the keys alone while it is behind the lock screen', () => {
    const onClose = vi.fn();
    const { container } = render(<Harness onClose={onClose} />);
    open();
    container.firstElementChild!.setAttribute('inert', '');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    container.firstElementChild!.removeAttribute('inert');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('takes focus on open and gives it back on close', () => {
    render(<Harness />);
    const opener = open();
    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('closes on Escape, on the overlay, never on a click inside', () => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    open();
    const dialog = screen.getByRole('dialog', { name: 'Edit organisation' });
    fireEvent.mouseDown(dialog);
    fireEvent.click(dialog);
    fireEvent.mouseDown(screen.getByText('Acme'));
    fireEvent.click(screen.getByText('Acme'));
    expect(onClose).not.toHaveBeenCalled();
    // A press inside that ends on the overlay (a text selection) does not close either.
    fireEvent.mouseDown(screen.getByLabelText('Name'));
    fireEvent.click(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();

    open();
    const overlay = screen.getByRole('dialog').parentElement!;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('shows the subject as a fact list between head and body', () => {
    render(<Harness />);
    open();
    const subject = document.querySelector('.dialog-subject')!;
    expect(subject.querySelector('dt')?.textContent).toBe('Name');
    expect(subject.querySelector('dd')?.textContent).toBe('Acme');
  });

  it('is described by its subject and the first paragraph of its body', () => {
    render(
      <Dialog title="Move account" subject={<span>grace@acme.test</span>} onClose={() => {}}>
        <p>Moves the account and its keys.</p>
        <p>Second paragraph.</p>
      </Dialog>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Move account' });
    const ids = (dialog.getAttribute('aria-describedby') ?? '').split(' ');
    expect(ids.map((id) => document.getElementById(id)?.textContent)).toEqual([
      'grace@acme.test',
      'Moves the account and its keys.',
    ]);
  });

  it('keeps focus in the dialog when the focused button goes away', async () => {
    function Gone() {
      const [done, setDone] = useState(false);
      return (
        <Dialog title="Devices" onClose={() => {}}>
          {done ? <span>approved</span> : <button onClick={() => setDone(true)}>Approve</button>}
        </Dialog>
      );
    }
    render(<Gone />);
    const approve = screen.getByRole('button', { name: 'Approve' });
    approve.focus();
    fireEvent.click(approve);
    await screen.findByText('approved');
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('dialog')));
  });
});

describe('Card', () => {
  it('exposes its fold state and toggles from the keyboard', () => {
    const onToggle = vi.fn();
    const { rerender } = render(<Card name="Finance" open={false} onToggle={onToggle} body={false} />);
    const head = screen.getByRole('button', { name: /Finance/ });
    expect(head.getAttribute('aria-expanded')).toBe('false');
    fireEvent.keyDown(head, { key: 'Enter' });
    fireEvent.click(head);
    expect(onToggle).toHaveBeenCalledTimes(2);
    rerender(<Card name="Finance" open onToggle={onToggle} body={<p>members</p>} />);
    expect(screen.getByRole('button', { name: /Finance/ }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('members')).toBeTruthy();
  });
});
