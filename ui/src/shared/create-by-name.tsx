import { IconPlus } from './icons';
import { LabelledField } from './labelled-field';

export interface CreateByNameProps {
  /** Id of the name input; the hidden label points at it. */
  id: string;
  /** Accessible name of the input. */
  label: string;
  placeholder: string;
  value: string;
  onInput: (value: string) => void;
  /** Called on Enter and on the button; the caller trims and ignores a blank name. */
  onCreate: () => void;
  /** Width class of the input, e.g. "w-240". */
  widthClass: string;
}

/** A name box with a "Create" button, disabled while the name is blank. */
export function CreateByName({ id, label, placeholder, value, onInput, onCreate, widthClass }: CreateByNameProps) {
  return (
    <>
      <LabelledField
        label={label}
        hiddenLabel
        id={id}
        class={`input ${widthClass}`}
        type="text"
        placeholder={placeholder}
        value={value}
        onValue={onInput}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onCreate();
        }}
      />
      <button class="btn primary" disabled={value.trim() === ''} onClick={onCreate}>
        <IconPlus size={14} /> Create
      </button>
    </>
  );
}
