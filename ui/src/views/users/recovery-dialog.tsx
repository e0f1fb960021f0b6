// Issuing a recovery code, and the one showing of it.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { User } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { Dialog, DialogActions } from '../../shared/dialog';
import { FactList } from '../../shared/factlist';

export interface IssuedRecovery {
  email: string;
  code: string;
}

/** The code last issued, the users whose code is being unsealed, and issuing one. */
export function useRecoveryCodes() {
  const [issued, setIssued] = useState<IssuedRecovery | null>(null);
  const [issuing, setIssuing] = useState<ReadonlySet<string>>(new Set());

  const issue = async (u: User) => {
    setIssuing((s) => new Set(s).add(u.id));
    try {
      const code = await AdminApi.issueRecoveryCode(u.id);
      setIssued({ email: u.email, code: String(code) });
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setIssuing((s) => {
        const next = new Set(s);
        next.delete(u.id);
        return next;
      });
    }
  };

  return { issued, issuing, issue, dismiss: () => setIssued(null) };
}

export function RecoveryDialog({ recovery, onClose }: { recovery: IssuedRecovery; onClose: () => void }) {
  return (
    <Dialog
      title="Recovery code issued"
      onClose={onClose}
      subject={
        <FactList
          facts={[
            ['Account', <span class="mono">{recovery.email}</span>],
            ['Valid for', '48 hours, one use'],
          ]}
        />
      }
    >
      <div class="recovery-code mono" data-testid="recovery-code">
        {recovery.code}
      </div>
      <p class="view-text">
        Give this to {recovery.email} by a channel you trust — in person, or on a call you placed. It is shown{' '}
        <strong>once</strong>: it is not stored here or on the server, and nobody can produce it again without issuing a
        new one.
      </p>
      <p class="view-text">
        They enter it on the Quillet sign-in screen under <em>Recover my account</em>, choose a new master password, and
        their vault opens with everything intact.
      </p>
      <DialogActions>
        <button class="btn primary" onClick={onClose}>
          Done
        </button>
      </DialogActions>
    </Dialog>
  );
}
