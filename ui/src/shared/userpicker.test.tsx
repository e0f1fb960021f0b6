// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import type { User } from '../types';
import { UserPicker, pickerOptions } from './userpicker';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const user = (id: string, email: string): User => ({
  id,
  email,
  role: 'user',
  active: true,
  hasKeys: true,
  isAdmin: false,
  pendingDevices: 0,
});
const users = Array.from({ length: 12 }, (_, i) => user(`u${i}`, `person${i}@acme.test`));

describe('pickerOptions', () => {
  it('lists at most 8, in order, skipping the excluded, and nothing for a blank query', () => {
    expect(pickerOptions(users, 'acme').map((u) => u.id)).toEqual(['u0', 'u1', 'u2', 'u3', 'u4', 'u5', 'u6', 'u7']);
    expect(pickerOptions(users, 'ACME', new Set(['u0', 'u2'])).map((u) => u.id)).toEqual([
      'u1',
      'u3',
      'u4',
      'u5',
      'u6',
      'u7',
      'u8',
      'u9',
    ]);
    expect(pickerOptions(users, 'person1', ['u1']).map((u) => u.id)).toEqual(['u10', 'u11']);
    expect(pickerOptions(users, '   ')).toEqual([]);
    expect(pickerOptions(users, 'nobody')).toEqual([]);
  });
});

describe('UserPicker', () => {
  const input = () => screen.getByLabelText('Add a member') as HTMLInputElement;

  it('shows no menu for a blank query and "No matching users" for a miss', () => {
    render(<UserPicker users={users} onPick={() => {}} label="Add a member" />);
    fireEvent.focus(input());
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.input(input(), { target: { value: '   ' } });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.input(input(), { target: { value: 'zzz' } });
    expect(screen.getByRole('listbox').textContent).toBe('No matching users');
  });

  it('never shows an excluded user and caps the menu at 8', () => {
    render(<UserPicker users={users} exclude={new Set(['u3'])} onPick={() => {}} label="Add a member" />);
    fireEvent.input(input(), { target: { value: 'person' } });
    const options = screen.getAllByRole('option').map((o) => o.textContent);
    expect(options).toHaveLength(8);
    expect(options).not.toContain('person3@acme.test');
  });

  it('picks on mouse press even as the input loses focus, then empties and closes', () => {
    vi.useFakeTimers();
    const onPick = vi.fn();
    render(<UserPicker users={users} onPick={onPick} label="Add a member" />);
    fireEvent.input(input(), { target: { value: 'person1' } });
    const option = screen.getByRole('option', { name: 'person10@acme.test' });
    fireEvent.blur(input());
    fireEvent.mouseDown(option);
    expect(onPick).toHaveBeenCalledWith(users[10]);
    expect(input().value).toBe('');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes the menu 120 ms after losing focus', () => {
    vi.useFakeTimers();
    render(<UserPicker users={users} onPick={() => {}} label="Add a member" />);
    fireEvent.input(input(), { target: { value: 'person' } });
    fireEvent.blur(input());
    act(() => {
      vi.advanceTimersByTime(119);
    });
    expect(screen.queryByRole('listbox')).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.focus(input());
    expect(screen.queryByRole('listbox')).not.toBeNull();
  });

  it('picks with the keyboard and clears with its button', () => {
    const onPick = vi.fn();
    render(<UserPicker users={users} onPick={onPick} label="Add a member" />);
    fireEvent.input(input(), { target: { value: 'person' } });
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith(users[1]);
    fireEvent.input(input(), { target: { value: 'abc' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(input().value).toBe('');
  });

  it('cannot be typed in when disabled', () => {
    const { container } = render(<UserPicker users={users} onPick={() => {}} label="Add a member" disabled />);
    expect(input().disabled).toBe(true);
    expect(container.querySelector('.picker.disabled')).not.toBeNull();
    expect(input().placeholder).toBe('Search users by email…');
  });
});
