// The "members at a chosen time" question: the time typed, and the answer or why there is none.
// Kept by the folder's access, so the question stays while another folder is looked at.
import { useState } from 'preact/hooks';
import type { AuditEvent, Folder } from '../../types';
import { membersAsOf, type AsOfAnswer } from './as-of';

export interface MemberLog {
  events: readonly AuditEvent[];
  capped: boolean;
}

/** "2026-12-01T00:00" typed in the field, read as UTC like every time the server sends. */
export function readAsOf(text: string): number | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?$/.test(text)) return null;
  const at = Date.parse(`${text}Z`);
  return Number.isNaN(at) ? null : at;
}

export function useMembersAsOf() {
  const [text, setText] = useState('');
  const [asOf, setAsOf] = useState<{ at: string; answer: AsOfAnswer } | null>(null);
  const [error, setError] = useState('');

  const show = (folder: Folder, log: MemberLog | null) => {
    const at = readAsOf(text);
    if (at === null) {
      setError('Choose a date and time.');
      setAsOf(null);
      return;
    }
    if (!log) {
      setError('The log is still being read.');
      return;
    }
    setError('');
    setAsOf({
      at: new Date(at).toISOString(),
      answer: membersAsOf(folder.name, folder.members, log.events, at, log.capped),
    });
  };

  return { text, setText, asOf, error, show };
}

export type MembersAsOfQuery = ReturnType<typeof useMembersAsOf>;
