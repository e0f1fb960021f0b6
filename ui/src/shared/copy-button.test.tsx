// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { CopyButton } from './copy-button';
import { Toasts } from './toast';

const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  writeText.mockReset();
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => {
  cleanup();
  Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
});

const toasts = () => Array.from(document.querySelectorAll('.toast')).map((t) => `${t.className}:${t.textContent}`);

describe('CopyButton', () => {
  it.each<[string, () => void, string]>([
    ['copies and says so', () => writeText.mockResolvedValue(undefined), 'toast info:Copied'],
    [
      'shows why the clipboard refused',
      () => writeText.mockRejectedValue(new Error('Write permission denied.')),
      'toast error:Write permission denied.',
    ],
    [
      'explains a page without a clipboard',
      () => Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true }),
      'toast error:The clipboard is not available here',
    ],
  ])('%s', async (_, arrange, toast) => {
    arrange();
    render(
      <>
        <CopyButton value="ada@x.test" label="Copy e-mail" />
        <Toasts />
      </>,
    );
    const button = screen.getByRole('button', { name: 'Copy e-mail' });
    expect(button.getAttribute('title')).toBe('Copy e-mail');
    await act(async () => {
      fireEvent.click(button);
    });
    await waitFor(() => expect(toasts()).toContain(toast));
    if (toast.includes('info')) expect(writeText.mock.calls).toEqual([['ada@x.test']]);
  });
});
