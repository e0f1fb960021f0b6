import type { ComponentChildren } from 'preact';

export type BadgeKind = 'ok' | 'warn' | 'admin';

export function Badge({ kind, children }: { kind?: BadgeKind; children?: ComponentChildren }) {
  return <span class={kind ? `badge ${kind}` : 'badge'}>{children}</span>;
}
