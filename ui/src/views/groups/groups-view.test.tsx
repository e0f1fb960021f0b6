// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { user } from '../test-support';
import { GroupsView } from './groups-view';

afterEach(cleanup);

describe('GroupsView', () => {
  it('keeps one card open and counts unknown member ids', () => {
    render(
      <GroupsView
        groups={[
          { id: 'g1', name: 'Ops', memberIds: ['a', 'ghost'] },
          { id: 'g2', name: 'Dev', memberIds: ['a'] },
        ]}
        users={[user('a', 'a@x.test')]}
        refresh={() => {}}
      />,
    );
    expect(screen.getByText('2 members')).toBeTruthy();
    expect(screen.getByText('1 member')).toBeTruthy();
    fireEvent.click(screen.getByText('Ops'));
    expect(document.querySelector('[data-group="g1"]')).not.toBeNull();
    fireEvent.click(screen.getByText('Dev'));
    expect(document.querySelector('[data-group="g1"]')).toBeNull();
    expect(document.querySelector('[data-group="g2"]')).not.toBeNull();
    expect(document.querySelectorAll('.chip')).toHaveLength(1);
  });
});
