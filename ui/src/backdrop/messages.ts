// What the page and the drawing worker tell each other.
import type { Layout } from './layout';

export type ToWorker =
  /** Hands over the canvas; sent once. */
  | { kind: 'start'; canvas: OffscreenCanvas; layout: Layout; line: string; dot: string }
  /** The window was resized: draw at this size from the next frame on. */
  | { kind: 'layout'; layout: Layout };

export type FromWorker =
  /** The first frame has come: the page fades the canvas in. */
  | { kind: 'shown' }
  /** The worker cannot draw; the page draws instead. */
  | { kind: 'failed'; reason: string };
