// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { CreateByName } from './create-by-name';

afterEach(cleanup);

function Harness({ onCreate }: { onCreate: (name: string) => void }) {
  const [name, setName] = useState('');
  return (
    <CreateByName
      id="thing-new-name"
      label="New thing name"
      placeholder="New thing"
      value={name}
      onInput={setName}
      onCreate={() => onCreate(name)}
      widthClass="w-220"
    />
  );
}

describe('CreateByName', () => {
  it('is labelled, keeps the button off while the name is blank, and creates on Enter or the button', () => {
    const onCreate = vi.fn();
    render(<Harness onCreate={onCreate} />);
    const input = screen.getByLabelText('New thing name');
    expect(input).toBe(screen.getByPlaceholderText('New thing'));
    expect(input.className).toBe('input w-220');
    const button = screen.getByRole('button', { name: 'Create' });

    fireEvent.input(input, { target: { value: '   ' } });
    expect(button).toHaveProperty('disabled', true);

    fireEvent.input(input, { target: { value: ' Ops ' } });
    expect(button).toHaveProperty('disabled', false);
    fireEvent.keyDown(input, { key: 'a' });
    expect(onCreate).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.click(button);
    expect(onCreate.mock.calls).toEqual([[' Ops '], [' Ops ']]);
  });
});
