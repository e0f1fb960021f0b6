// A key typed into a field leaves the engine an undo record that holds the typed text for as
// long as the page lives, past a lock and past sign-out. So a master password is edited by
// hand: the engine's own edit is cancelled and the new value set, which records nothing.
// What cannot be cancelled (an input method's composition) or carries no text is left to it.
export function editByHand(e: InputEvent, onValue: (value: string) => void): void {
  const input = e.currentTarget as HTMLInputElement;
  const { value } = input;
  const kind = e.inputType;
  let start = input.selectionStart ?? value.length;
  let end = input.selectionEnd ?? start;
  let text = '';
  if (kind.startsWith('insert')) {
    if (e.data === null || e.isComposing) return;
    text = e.data;
  } else if (!kind.startsWith('delete')) {
    return;
  } else if (start === end) {
    // One character either way (both halves of a surrogate pair); a word or a line is all of
    // it, since a password shows no words.
    if (kind === 'deleteContentBackward') start -= value.charCodeAt(start - 2) >> 10 === 0x36 ? 2 : 1;
    else if (kind === 'deleteContentForward') end += value.charCodeAt(end) >> 10 === 0x36 ? 2 : 1;
    else if (kind.endsWith('Backward')) start = 0;
    else end = value.length;
  }
  e.preventDefault();
  start = Math.max(0, start);
  const next = value.slice(0, start) + text + value.slice(end);
  input.value = next;
  input.setSelectionRange(start + text.length, start + text.length);
  onValue(next);
}
