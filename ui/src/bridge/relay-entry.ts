// Entry of the built relay script (see relay-script.ts). window.webkit exists only in the
// relay's isolated world, so it is typed here and nowhere in the page.
import { installRelay } from './relay-script';

type WebKitWindow = { webkit: { messageHandlers: { quillet: { postMessage(message: unknown): Promise<unknown> } } } };

const handler = (window as unknown as WebKitWindow).webkit.messageHandlers.quillet;
installRelay(window, handler.postMessage.bind(handler));
