// Entry of the worker that draws the backdrop off the page's main thread.
import { serveBackdrop, type WorkerScope } from './offscreen';

serveBackdrop(self as unknown as WorkerScope);
