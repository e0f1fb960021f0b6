// The record of an offboarding run, for the ticket of the person who left: who, which folders and
// groups, who took each folder over (with their key's fingerprint), and each step's result.
import type { Choice, Plan, Step } from './plan';
import { stepLabel } from './plan';
import type { StepState } from './runner';
import { roleInfo } from '../roles';

export interface RecordContext {
  plan: Plan;
  choices: ReadonlyMap<string, Choice>;
  steps: readonly Step[];
  states: readonly StepState[];
  /** Who ran it. */
  by: string;
  /** When the run started, ISO 8601 UTC. */
  at: string;
  /** Successors' key fingerprints, by user id. */
  fingerprints: ReadonlyMap<string, string>;
}

function resultOf(s: StepState | undefined): { result: string; error?: string } {
  if (!s) return { result: 'not run' };
  switch (s.state) {
    case 'done':
      return { result: 'done' };
    case 'failed':
      return { result: 'failed', error: s.error };
    case 'not-run':
    case 'waiting':
      return { result: 'not run' };
    case 'running':
      return { result: 'running' };
  }
}

function handoverOutcome(ctx: RecordContext, folderId: string) {
  const h = ctx.plan.handovers.find((x) => x.folder.id === folderId);
  if (!h) return null;
  const c = ctx.choices.get(folderId);
  if (c && 'successorId' in c) {
    const cand = h.candidates.find((x) => x.user.id === c.successorId);
    if (cand) {
      const at = ctx.steps.findIndex((s) => s.kind === 'successor' && s.folder.id === folderId);
      return {
        successor: cand.user.email,
        successorId: cand.user.id,
        how: cand.existing ? 'promoted' : 'added with the folder key sealed to them',
        fingerprint: ctx.fingerprints.get(cand.user.id) ?? null,
        result: resultOf(at >= 0 ? ctx.states[at] : undefined).result,
      };
    }
  }
  return { successor: null, leftWithoutManager: true, keyHeld: h.keyHeld };
}

/** The record as JSON, one object; steps in the order they were (or would have been) sent. */
export function recordJson(ctx: RecordContext): string {
  const body = {
    kind: 'quillet-offboarding',
    at: ctx.at,
    by: ctx.by,
    people: ctx.plan.people.map((p) => ({
      id: p.user.id,
      email: p.user.email,
      folders: p.folders.map((f) => ({
        id: f.folder.id,
        name: f.folder.name,
        role: f.role,
        mark: f.mark,
        handover: handoverOutcome(ctx, f.folder.id),
      })),
      groups: p.groups.map((g) => ({ id: g.id, name: g.name })),
      waitingDevices: p.waitingDevices.map((d) => ({ id: d.id, name: d.name })),
      role: p.role ? { from: p.role.from, removed: p.role.removable, note: p.role.note } : null,
      suspend: p.suspend,
    })),
    notOffboarded: ctx.plan.blocked.map((b) => ({ email: b.user.email, reason: b.reason })),
    steps: ctx.steps.map((s, i) => ({ step: stepLabel(s), ...resultOf(ctx.states[i]) })),
  };
  return JSON.stringify(body, null, 2) + '\n';
}

/** The same record as plain text, to paste into a ticket. */
export function recordText(ctx: RecordContext): string {
  const lines: string[] = [];
  lines.push(`Offboarding record — ${ctx.at}`, `Carried out by ${ctx.by}`, '');
  for (const p of ctx.plan.people) {
    lines.push(`Person: ${p.user.email} (${roleInfo(p.user.role).label}, ${p.user.active ? 'active' : 'suspended'})`);
    if (p.folders.length === 0) lines.push('  Folders: none');
    for (const f of p.folders) {
      let line = `  Folder “${f.folder.name}” (${f.role})`;
      const h = handoverOutcome(ctx, f.folder.id);
      if (h?.successor) {
        line += ` — successor ${h.successor}, ${h.how} (${h.result})`;
        if (h.fingerprint) line += `; key fingerprint ${h.fingerprint}`;
      } else if (h) {
        line += ' — left without a manager (confirmed)';
      }
      lines.push(line);
    }
    lines.push(`  Groups: ${p.groups.length === 0 ? 'none' : p.groups.map((g) => `“${g.name}”`).join(', ')}`);
    if (p.waitingDevices.length > 0) {
      lines.push(`  Devices left waiting (not approved): ${p.waitingDevices.map((d) => d.name).join(', ')}`);
    }
    if (p.role) lines.push(`  Administrator role: ${p.role.note}`);
    lines.push(`  Account: ${p.suspend ? 'to be suspended' : 'already suspended'}`, '');
  }
  for (const b of ctx.plan.blocked) lines.push(`Not offboarded: ${b.user.email} — ${b.reason}`);
  if (ctx.plan.blocked.length > 0) lines.push('');
  lines.push('Steps:');
  ctx.steps.forEach((s, i) => {
    const r = resultOf(ctx.states[i]);
    lines.push(`  ${i + 1}. ${stepLabel(s)}: ${r.result}${r.error ? ` (${r.error})` : ''}`);
  });
  return lines.join('\n') + '\n';
}

/** A file name for the record: "offboarding-jane.doe-2026-12-15.txt". */
export function recordFileName(ctx: RecordContext, ext: 'txt' | 'json'): string {
  const who =
    ctx.plan.people.length === 1 ? ctx.plan.people[0].user.email.split('@')[0] : `${ctx.plan.people.length}-accounts`;
  const safe = who.replace(/[^A-Za-z0-9._-]+/g, '-') || 'account';
  return `offboarding-${safe}-${ctx.at.slice(0, 10)}.${ext}`;
}
