// Entry of the built start-up probe (see bench-probe.ts). Its world alone reaches the bench
// window's message handler, so window.webkit is typed here and nowhere in the page.
import { installBenchProbe } from './bench-probe';

type WebKitWindow = { webkit: { messageHandlers: { quilletBench: { postMessage(message: string): void } } } };

installBenchProbe(window, (phases) =>
  (window as unknown as WebKitWindow).webkit.messageHandlers.quilletBench.postMessage(phases),
);
