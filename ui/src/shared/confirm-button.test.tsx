// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { ConfirmButton } from './confirm-button';

afterEach(cleanup);

const buttons = () => screen.queryAllByRole('button').map((b) => b.textContent);

describe('ConfirmButton', () => {
  it('acts only on the second press, and Cancel goes back without acting', () => {
    const onConfirm = vi.fn(() => true);
    render(
      <ConfirmButton label="Delete Ops" title="Delete" prompt="Delete Ops for everyone?" onConfirm={onConfirm}>
        x
      </ConfirmButton>,
    );
    const first = screen.getByRole('button', { name: 'Delete Ops' });
    expect(first.className).toBe('btn danger small');
    expect(first.title).toBe('Delete');
    expect(screen.queryByText('Delete Ops for everyone?')).toBeNull();
    fireEvent.click(first);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.getByText('Delete Ops for everyone?').className).toBe('danger-text');
    expect(buttons()).toEqual(['Cancel', 'Confirm']);
    // The first button's name and tooltip stay with it.
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    expect([cancel.hasAttribute('title'), cancel.hasAttribute('aria-label')]).toEqual([false, false]);
    fireEvent.click(cancel);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(buttons()).toEqual(['x']);
  });

  it.each([
    ['true goes back to the first button', true, ['Remove']],
    ['false leaves the question open', false, ['Cancel', 'Remove for good']],
  ])('after the action, %s', async (_, outcome, after) => {
    const onConfirm = vi.fn(() => Promise.resolve(outcome));
    render(
      <ConfirmButton confirm="Remove for good" onConfirm={onConfirm}>
        Remove
      </ConfirmButton>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove for good' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(buttons()).toEqual(after));
  });

  it('held by the caller, only one of several waits at a time', async () => {
    const onConfirm = vi.fn((id: string) => id === 'b');
    function Rows() {
      const [waiting, setWaiting] = useState<string | null>(null);
      return (
        <>
          {['a', 'b'].map((id) => (
            <p key={id} data-testid={id}>
              <ConfirmButton
                armed={waiting === id}
                onArmedChange={(on) => setWaiting(on ? id : null)}
                onConfirm={() => onConfirm(id)}
              >
                {`Suspend ${id}`}
              </ConfirmButton>
            </p>
          ))}
        </>
      );
    }
    render(<Rows />);
    fireEvent.click(screen.getByRole('button', { name: 'Suspend a' }));
    expect(buttons()).toEqual(['Cancel', 'Confirm', 'Suspend b']);
    fireEvent.click(screen.getByRole('button', { name: 'Suspend b' }));
    expect(buttons()).toEqual(['Suspend a', 'Cancel', 'Confirm']);
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(buttons()).toEqual(['Suspend a', 'Suspend b']));
    expect(onConfirm.mock.calls).toEqual([['b']]);
  });
});
