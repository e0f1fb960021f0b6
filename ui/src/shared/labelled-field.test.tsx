// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { LabelledField } from './labelled-field';

afterEach(cleanup);

describe('LabelledField', () => {
  it('names its input for screen readers, with the label shown or hidden', () => {
    render(
      <>
        <LabelledField label="Server" id="f-server" hint="Where the vault lives." value="" />
        <LabelledField label="Token name" hiddenLabel id="f-token" value="" />
      </>,
    );
    const server = screen.getByLabelText('Server');
    expect(server.id).toBe('f-server');
    expect(server.className).toBe('input');
    expect(server.closest('.field')?.textContent).toContain('Where the vault lives.');
    const token = screen.getByLabelText('Token name');
    expect(token.id).toBe('f-token');
    expect(document.querySelector('label[for="f-token"]')?.className).toBe('sr-only');
    expect(token.closest('.field')).toBeNull();
  });

  it('hands each typed text to onValue, unless the caller reads the input itself', () => {
    const onValue = vi.fn();
    const onInput = vi.fn();
    render(
      <>
        <LabelledField label="Name" id="f-name" value="" onValue={onValue} />
        <LabelledField label="Count" id="f-count" type="number" value="1" onValue={onValue} onInput={onInput} />
      </>,
    );
    fireEvent.input(screen.getByLabelText('Name'), { target: { value: 'Ops' } });
    expect(onValue).toHaveBeenCalledWith('Ops');
    fireEvent.input(screen.getByLabelText('Count'), { target: { value: '7' } });
    expect(onInput).toHaveBeenCalledTimes(1);
    expect(onValue).toHaveBeenCalledTimes(1);
  });
});
