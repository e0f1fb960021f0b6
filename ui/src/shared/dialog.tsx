// Modal dialog: takes focus when it opens, gives it back when it closes.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

export interface DialogProps {
  title: ComponentChildren;
  subject?: ComponentChildren;
  wide?: boolean;
  /** A class added to the dialog panel. */
  class?: string;
  onClose: () => void;
  children?: ComponentChildren;
}

// Open dialogs, innermost last: Escape closes only the innermost.
const openDialogs: number[] = [];
let dialogCount = 0;

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Dialog({ title, subject, wide = false, class: extra, onClose, children }: DialogProps) {
  const [id] = useState(() => ++dialogCount);
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const pressedOnOverlay = useRef(false);

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(id);
    const first =
      body.current?.querySelector<HTMLElement>('[autofocus]') ??
      body.current?.querySelector<HTMLElement>(
        'input:not([disabled]), select:not([disabled]), textarea:not([disabled])',
      );
    (first ?? panel.current)?.focus();
    describe(panel.current, body.current, `dialog-description-${id}`);

    const onKey = (e: KeyboardEvent) => {
      // Behind the lock screen the keys are the lock screen's.
      if (openDialogs[openDialogs.length - 1] !== id || panel.current?.closest('[inert]')) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === 'Tab' && panel.current) {
        // Keep keyboard focus inside the dialog.
        const items = Array.from(panel.current.querySelectorAll<HTMLElement>(FOCUSABLE));
        if (items.length === 0) return;
        const firstItem = items[0];
        const lastItem = items[items.length - 1];
        if (e.shiftKey && (document.activeElement === firstItem || document.activeElement === panel.current)) {
          e.preventDefault();
          lastItem.focus();
        } else if (!e.shiftKey && document.activeElement === lastItem) {
          e.preventDefault();
          firstItem.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey);
    // An action that removes its own button (an approved device) would drop focus out of the
    // dialog, where the keyboard cannot find its way back: keep it on the dialog.
    const keepFocus = new MutationObserver(() => {
      const active = document.activeElement;
      const lost = !active || !active.isConnected || !panel.current?.contains(active);
      if (lost && openDialogs[openDialogs.length - 1] === id) panel.current?.focus();
    });
    if (panel.current) keepFocus.observe(panel.current, { childList: true, subtree: true });
    return () => {
      keepFocus.disconnect();
      document.removeEventListener('keydown', onKey);
      const at = openDialogs.indexOf(id);
      if (at >= 0) openDialogs.splice(at, 1);
      if (previous && previous.isConnected) previous.focus();
    };
  }, [id]);

  const titleId = `dialog-title-${id}`;
  return (
    <div
      class="overlay"
      onMouseDown={(e) => {
        pressedOnOverlay.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        // Only a click that both starts and ends outside the dialog closes it.
        if (e.target === e.currentTarget && pressedOnOverlay.current) closeRef.current();
        pressedOnOverlay.current = false;
      }}
    >
      <div
        ref={panel}
        class={`dialog${wide ? ' wide' : ''}${extra ? ` ${extra}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <div class="dialog-head">
          <h2 id={titleId}>{title}</h2>
          <button
            type="button"
            class="dialog-close"
            aria-label="Close"
            title="Close"
            onClick={() => closeRef.current()}
          >
            ✕
          </button>
        </div>
        {subject != null && subject !== false && (
          <div class="dialog-subject" id={`dialog-subject-${id}`}>
            {subject}
          </div>
        )}
        <div class="dialog-body" ref={body}>
          {children}
        </div>
      </div>
    </div>
  );
}

/**
 * Screen readers read a dialog's description as it opens: its subject (whom it acts on) and
 * the first paragraph of its body, when it has them.
 */
function describe(panel: HTMLElement | null, body: HTMLElement | null, paragraphId: string): void {
  if (!panel) return;
  const ids: string[] = [];
  const subject = panel.querySelector<HTMLElement>(':scope > .dialog-subject');
  if (subject?.id) ids.push(subject.id);
  const paragraph = body?.querySelector<HTMLElement>(':scope > p');
  if (paragraph) {
    if (!paragraph.id) paragraph.id = paragraphId;
    ids.push(paragraph.id);
  }
  if (ids.length > 0) panel.setAttribute('aria-describedby', ids.join(' '));
}

export function DialogActions({ children }: { children?: ComponentChildren }) {
  return <div class="dialog-actions">{children}</div>;
}
