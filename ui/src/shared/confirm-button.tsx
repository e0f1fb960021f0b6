// A destructive button that asks to be pressed again: the first press offers Cancel and the
// confirming button, only the second acts.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

export interface ConfirmButtonProps {
  /** The first button's content. */
  children: ComponentChildren;
  /** Accessible name and tooltip of the first button, for one that shows only an icon. */
  label?: string;
  title?: string;
  /** The confirming button's content. */
  confirm?: ComponentChildren;
  /** A question shown beside the buttons while they wait. */
  prompt?: ComponentChildren;
  /** The action. Resolving true puts the first button back; false leaves the question open. */
  onConfirm: () => Promise<boolean> | boolean;
  /** Held by the caller where only one of several may wait at a time; otherwise the button holds it. */
  armed?: boolean;
  onArmedChange?: (armed: boolean) => void;
}

export function ConfirmButton(props: ConfirmButtonProps) {
  const { children, label, title, confirm = 'Confirm', prompt, onConfirm, armed, onArmedChange } = props;
  const [ownArmed, setOwnArmed] = useState(false);
  const waiting = armed ?? ownArmed;
  const setArmed = (next: boolean) => {
    setOwnArmed(next);
    onArmedChange?.(next);
  };

  // Keyed, so that no button is reused for another and keeps a stale title or label.
  if (!waiting) {
    return (
      <button key="ask" class="btn danger small" aria-label={label} title={title} onClick={() => setArmed(true)}>
        {children}
      </button>
    );
  }
  const act = async () => {
    if (await onConfirm()) setArmed(false);
  };
  return (
    <>
      {prompt != null && <span class="danger-text">{prompt}</span>}
      <button key="cancel" class="btn ghost small" onClick={() => setArmed(false)}>
        Cancel
      </button>
      <button key="confirm" class="btn danger small" onClick={() => void act()}>
        {confirm}
      </button>
    </>
  );
}
