// Layout pieces shared by the views: pane, card, notices, fields.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { IconShield, IconWarning } from './icons';

export function Pane({
  title,
  controls,
  description,
  children,
}: {
  title: ComponentChildren;
  controls?: ComponentChildren;
  description?: ComponentChildren;
  children?: ComponentChildren;
}) {
  return (
    <section class="pane">
      <div class="pane-head">
        <h2>{title}</h2>
        {controls != null && controls !== false && <div class="pane-controls">{controls}</div>}
      </div>
      {description != null && description !== false && <p class="pane-desc">{description}</p>}
      {children}
    </section>
  );
}

export interface CardProps {
  name: ComponentChildren;
  icon?: ComponentChildren;
  meta?: ComponentChildren[];
  /** Whether the body shows; with onToggle the head opens and closes the card. */
  open?: boolean;
  onToggle?: () => void;
  body?: ComponentChildren;
  children?: ComponentChildren;
  /** Marks the card the palette asked for. */
  highlighted?: boolean;
}

export function Card({ name, icon, meta, open, onToggle, body, children, highlighted }: CardProps) {
  const content = body ?? children;
  const showBody = open !== false && content != null && content !== false && content !== '';
  const headInner = (
    <>
      <span class="card-name">
        {icon != null && <span class="card-icon">{icon}</span>}
        {name}
      </span>
      {meta && meta.length > 0 && (
        <span class="card-meta">
          {meta.map((m, i) => (
            <span key={i}>{m}</span>
          ))}
        </span>
      )}
    </>
  );
  return (
    <div class={highlighted ? 'card card-highlight' : 'card'} data-highlighted={highlighted ? 'true' : undefined}>
      {onToggle ? (
        <div
          class="card-head toggles"
          role="button"
          tabIndex={0}
          aria-expanded={!!open}
          onClick={(e) => {
            // Controls inside the head act on their own.
            if ((e.target as HTMLElement).closest('button, a, input, select, textarea') !== null) return;
            onToggle();
          }}
          onKeyDown={(e) => {
            if (e.target !== e.currentTarget) return;
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              onToggle();
            }
          }}
        >
          {headInner}
        </div>
      ) : (
        <div class="card-head">{headInner}</div>
      )}
      {showBody && <div class="card-body">{content}</div>}
    </div>
  );
}

export function Notice({
  icon = 'warning',
  children,
}: {
  icon?: 'warning' | 'shield' | ComponentChildren;
  children?: ComponentChildren;
}) {
  const glyph = icon === 'warning' ? <IconWarning size={15} /> : icon === 'shield' ? <IconShield size={15} /> : icon;
  return (
    <div class="notice">
      <span class="notice-icon">{glyph}</span>
      <div class="notice-text">{children}</div>
    </div>
  );
}

export function ErrorBox({ children }: { children?: ComponentChildren }) {
  return (
    <div class="error-box" role="alert">
      {children}
    </div>
  );
}

export function Empty({ children }: { children?: ComponentChildren }) {
  return <div class="empty">{children}</div>;
}

export function Hint({ children }: { children?: ComponentChildren }) {
  return <p class="hint">{children}</p>;
}

let fieldCount = 0;

/**
 * A label over its input. With `id` the label names the input of that id; without one the
 * label names the group of controls it holds.
 */
export function Field({
  label,
  hint,
  id,
  children,
}: {
  label: ComponentChildren;
  hint?: ComponentChildren;
  id?: string;
  children?: ComponentChildren;
}) {
  const [labelId] = useState(() => `field-label-${++fieldCount}`);
  if (id) {
    return (
      <div class="field">
        <label class="field-label" for={id}>
          {label}
        </label>
        {children}
        {hint != null && hint !== false && <Hint>{hint}</Hint>}
      </div>
    );
  }
  return (
    <div class="field" role="group" aria-labelledby={labelId}>
      <span class="field-label" id={labelId}>
        {label}
      </span>
      {children}
      {hint != null && hint !== false && <Hint>{hint}</Hint>}
    </div>
  );
}
