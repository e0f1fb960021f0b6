// Helpers for the tests only; nothing in the page imports this.

/** A promise that the test settles when it chooses, to order answers as a case needs. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
