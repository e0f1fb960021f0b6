// Line icons on a 24-unit square, stroked in the current text colour.
import type { ComponentChildren } from 'preact';

interface IconProps {
  size?: number;
  class?: string;
}

function Icon({ size, class: cls, children }: IconProps & { size: number; children: ComponentChildren }) {
  return (
    <svg
      class={cls ? `icon ${cls}` : 'icon'}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export function IconShield({ size = 24, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />
      <path d="m9 12 2 2 4-4" />
    </Icon>
  );
}

export function IconShare({ size = 16, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <circle cx="18" cy="5" r="3" />
      <circle cx="6" cy="12" r="3" />
      <circle cx="18" cy="19" r="3" />
      <path d="m8.59 13.51 6.83 3.98M15.41 6.51l-6.82 3.98" />
    </Icon>
  );
}

export function IconChevron({ size = 14, open = false, class: cls }: IconProps & { open?: boolean }) {
  return (
    <Icon size={size} class={`chevron${open ? ' open' : ''}${cls ? ` ${cls}` : ''}`}>
      <path d="m9 18 6-6-6-6" />
    </Icon>
  );
}

export function IconTrash({ size = 14, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <path d="M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2m3 0v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6" />
      <path d="M10 11v6M14 11v6" />
    </Icon>
  );
}

export function IconPlus({ size = 14, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <path d="M12 5v14M5 12h14" />
    </Icon>
  );
}

export function IconWarning({ size = 15, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <path d="M10.29 3.86 1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z" />
      <path d="M12 9v4M12 17h.01" />
    </Icon>
  );
}

export function IconRefresh({ size = 14, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <path d="M21 12a9 9 0 1 1-2.64-6.36L21 8" />
      <path d="M21 3v5h-5" />
    </Icon>
  );
}

export function IconCopy({ size = 13, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <rect x="9" y="9" width="12" height="12" rx="2" />
      <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
    </Icon>
  );
}

export function IconLock({ size = 14, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <rect x="5" y="11" width="14" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 0 1 8 0v4" />
    </Icon>
  );
}

export function IconSearch({ size = 14, class: cls }: IconProps) {
  return (
    <Icon size={size} class={cls}>
      <circle cx="11" cy="11" r="7" />
      <path d="m21 21-4.35-4.35" />
    </Icon>
  );
}
