// The Access view's three ways in: by person, by folder, or a review.
export type AccessMode = 'person' | 'folder' | 'review';

const MODES: readonly AccessMode[] = ['person', 'folder', 'review'];

export interface AccessModesProps {
  mode: AccessMode;
  onMode: (m: AccessMode) => void;
}

export function AccessModes({ mode, onMode }: AccessModesProps) {
  return (
    <div class="access-modes" role="group" aria-label="Show access">
      {MODES.map((m) => (
        <button
          key={m}
          type="button"
          class={mode === m ? 'btn small primary' : 'btn small'}
          aria-pressed={mode === m}
          onClick={() => onMode(m)}
        >
          {m === 'person' ? 'By person' : m === 'folder' ? 'By folder' : 'Review'}
        </button>
      ))}
    </div>
  );
}
