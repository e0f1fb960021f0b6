import { describe, expect, it } from 'vitest';
import { editByHand } from './edit-by-hand';

// An edit as the engine would announce it, on a field holding `value` with [start, end) selected.
function edit(
  value: string,
  start: number,
  end: number,
  inputType: string,
  data: string | null = null,
  isComposing = false,
) {
  const input = document.createElement('input');
  input.type = 'password';
  document.body.append(input);
  input.value = value;
  input.setSelectionRange(start, end);
  const told: string[] = [];
  input.addEventListener('beforeinput', (e) => editByHand(e, (v) => told.push(v)));
  const event = new InputEvent('beforeinput', { inputType, data, isComposing, cancelable: true });
  input.dispatchEvent(event);
  const caret = input.selectionStart;
  input.remove();
  return { value: input.value, caret, told, cancelled: event.defaultPrevented };
}

describe('editByHand', () => {
  it.each([
    // value, selection, inputType, data → value, caret
    ['abc', 3, 3, 'insertText', 'd', 'abcd', 4],
    ['abc', 1, 1, 'insertText', 'X', 'aXbc', 2],
    ['abcdef', 1, 4, 'insertText', 'X', 'aXef', 2],
    ['abc', 0, 3, 'insertFromPaste', 'pasted', 'pasted', 6],
    ['abc', 3, 3, 'deleteContentBackward', null, 'ab', 2],
    ['abc', 0, 0, 'deleteContentBackward', null, 'abc', 0],
    ['abc', 1, 1, 'deleteContentForward', null, 'ac', 1],
    ['abc', 3, 3, 'deleteContentForward', null, 'abc', 3],
    ['ab\u{1F511}', 4, 4, 'deleteContentBackward', null, 'ab', 2],
    ['\u{1F511}ab', 0, 0, 'deleteContentForward', null, 'ab', 0],
    ['abcdef', 4, 4, 'deleteWordBackward', null, 'ef', 0],
    ['abcdef', 2, 2, 'deleteSoftLineForward', null, 'ab', 2],
    ['abcdef', 1, 3, 'deleteContentBackward', null, 'adef', 1],
  ])('%s [%i, %i) %s %s', (value, start, end, inputType, data, expected, caret) => {
    const result = edit(value, start, end, inputType, data);
    expect(result).toEqual({ value: expected, caret, told: [expected], cancelled: true });
  });

  it.each([
    ['an input method composing', 'insertCompositionText', 'x', true],
    ['an insert with no text', 'insertLineBreak', null, false],
    ['an undo', 'historyUndo', null, false],
  ])('leaves %s to the engine', (_what, inputType, data, isComposing) => {
    expect(edit('abc', 3, 3, inputType, data, isComposing)).toEqual({
      value: 'abc',
      caret: 3,
      told: [],
      cancelled: false,
    });
  });
});
