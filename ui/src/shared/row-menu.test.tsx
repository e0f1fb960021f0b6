// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { RowMenu } from './row-menu';

afterEach(cleanup);

function renderMenu() {
  const picked: string[] = [];
  const item = (label: string, disabled = false) => ({ label, disabled, onSelect: () => picked.push(label) });
  render(
    <table>
      <tbody>
        <tr>
          <td>
            <RowMenu name="maya.cohen@acme.test" items={[item('Permissions'), item('Recover', true), item('Move')]} />
          </td>
        </tr>
      </tbody>
    </table>,
  );
  const button = screen.getByRole('button', { name: 'Actions for maya.cohen@acme.test' });
  return { picked, button };
}
const focused = () => document.activeElement?.textContent;

describe('RowMenu', () => {
  it.each([['Enter'], [' '], ['ArrowDown']])('opens from the keyboard (%j) on the first item', (key) => {
    const { button } = renderMenu();
    button.focus();
    fireEvent.keyDown(button, { key });
    // A button turns Enter and Space into a click itself; the test's events do not.
    if (key !== 'ArrowDown') fireEvent.click(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('menu', { name: 'Actions for maya.cohen@acme.test' })).toBeTruthy();
    expect(focused()).toBe('Permissions');
  });

  it('moves with the arrows, Home and End, picks with a click and leaves with Escape', () => {
    const { picked, button } = renderMenu();
    fireEvent.click(button);
    const menu = screen.getByRole('menu');
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Permissions', 'Recover', 'Move']);
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(focused()).toBe('Recover');
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(focused()).toBe('Permissions');
    fireEvent.keyDown(menu, { key: 'ArrowUp' });
    expect(focused()).toBe('Move');
    fireEvent.keyDown(menu, { key: 'Home' });
    expect(focused()).toBe('Permissions');
    fireEvent.keyDown(menu, { key: 'End' });
    expect(focused()).toBe('Move');
    // A disabled item does nothing and the menu stays.
    fireEvent.click(screen.getByRole('menuitem', { name: 'Recover' }));
    expect(picked).toEqual([]);
    expect(screen.queryByRole('menu')).toBeTruthy();
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    fireEvent.keyDown(menu, { key: 'Escape' });
    document.removeEventListener('keydown', outside);
    // Escape closes only the menu, never a dialog around it.
    expect(outside).not.toHaveBeenCalled();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
    fireEvent.click(button);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Move' }));
    expect(picked).toEqual(['Move']);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('closes on a press elsewhere and on Tab', () => {
    const { button } = renderMenu();
    fireEvent.click(button);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(button);
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Tab' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(button.getAttribute('aria-expanded')).toBe('false');
  });
});
