// The organisation's review as the server keeps it: read on opening, saved whole on every change.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { errorText } from '../../shared/errors';
import { notify } from '../../shared/toast';
import { readReview, type Review } from './review';

/**
 * `onClear` runs whenever the review is put away (another organisation, a discard) so that what
 * was shown beside it goes too. `latest` is the review as of the last change, for handlers that
 * run across several changes.
 */
export function useReview(tenantId: string | undefined, onClear: (discarded: boolean) => void) {
  const [review, setReviewState] = useState<Review | null>(null);
  const latest = useRef<Review | null>(null);
  const [phase, setPhase] = useState<'loading' | 'ready' | 'unreadable'>('loading');
  const [problem, setProblem] = useState('');

  const show = (r: Review | null) => {
    latest.current = r;
    setReviewState(r);
  };
  // Every change is kept at once, whole: a restart finds the review as it was left.
  const keep = async (r: Review) => {
    show(r);
    try {
      await AdminApi.saveAccessReview(r);
    } catch (e) {
      notify(`The review was not saved: ${errorText(e)}`, 'error');
    }
  };

  useEffect(() => {
    let live = true;
    setPhase('loading');
    show(null);
    onClear(false);
    AdminApi.loadAccessReview().then(
      (saved) => {
        if (!live) return;
        try {
          show(saved === null ? null : readReview(saved));
          setPhase('ready');
        } catch (e) {
          setProblem(errorText(e));
          setPhase('unreadable');
        }
      },
      (e: unknown) => {
        if (!live) return;
        setProblem(errorText(e));
        setPhase('unreadable');
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read again only for another organisation
  }, [tenantId]);

  const discard = async () => {
    try {
      await AdminApi.discardAccessReview();
      show(null);
      onClear(true);
      setPhase('ready');
      notify('Review discarded');
      return true;
    } catch (e) {
      notify(errorText(e), 'error');
      return false;
    }
  };

  return { review, latest, phase, problem, show, keep, discard };
}
