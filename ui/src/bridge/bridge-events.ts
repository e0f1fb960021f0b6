// The two events the page's world and the relay's world talk through on window (they share
// the DOM and nothing else): a call's bytes one way, the answer's text the other.
export const CALL_EVENT = 'quillet:call';
export const REPLY_EVENT = 'quillet:reply';
