// The page root: status, the five shared lists, the active organisation and the tabs.
import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from './api';
import { ConsoleHeader, tabId } from './header';
import { SignInScreen } from './signin';
import { errorText } from './shared/errors';
import { Toasts, notify } from './shared/toast';
import { KeyboardTools } from './palette/keyboard-tools';
import type { Status } from './types';
import { viewOf, type SharedLists, type ViewKey } from './views/registry';
import { usersById } from './shared/user-index';
import { UnlockScreen } from './lock/unlock-screen';
import { useIdleLock } from './lock/use-idle-lock';
import { useKeptScroll } from './lock/kept-scroll';
import { CONSOLE_LOCKED_EVENT } from './lock/lock-events';

const EMPTY_LISTS: SharedLists = { users: [], folders: [], groups: [], keyedFolders: [], tenants: [] };

// An answer that failed, or is not a list, fails the whole load.
function listFrom<T>(command: string, answer: PromiseSettledResult<T[]>): T[] {
  if (answer.status === 'rejected') throw answer.reason;
  if (!Array.isArray(answer.value)) throw new Error(`unexpected answer from ${command}`);
  return answer.value;
}

/**
 * Loads the five lists together. All of them or none: the first failure (in the order the
 * calls were made) rejects, after every call has answered.
 */
export async function loadLists(): Promise<SharedLists> {
  const [users, folders, groups, keyedFolders, tenants] = await Promise.allSettled([
    AdminApi.listUsers(),
    AdminApi.listSharedFolders(),
    AdminApi.listGroups(),
    AdminApi.keyedFolders(),
    AdminApi.listTenants(),
  ]);
  const userList = listFrom('list_users', users);
  // Indexed here, in the task that parsed the answer, rather than in the first view to ask.
  usersById(userList);
  return {
    users: userList,
    folders: listFrom('list_shared_folders', folders),
    groups: listFrom('list_groups', groups),
    keyedFolders: listFrom('keyed_folders', keyedFolders),
    tenants: listFrom('list_tenants', tenants),
  };
}

export interface AdminConsoleProps {
  /** The status asked for as the page's script began, so the answer is on its way already. */
  firstStatus?: Promise<Status>;
}

export function AdminConsole({ firstStatus }: AdminConsoleProps = {}) {
  const [status, setStatus] = useState<Status | null>(null);
  const [tab, setTab] = useState<ViewKey>('overview');
  const [lists, setLists] = useState<SharedLists>(EMPTY_LISTS);
  const [activeTenant, setActiveTenant] = useState<string | null>(null);
  const [running, setRunning] = useState(0);
  const [paletteRequest, setPaletteRequest] = useState(0);
  const alive = useRef(true);
  // Counts loads and sign-outs: only the latest load lands, so neither a load of an earlier
  // session nor one of an organisation since left replaces newer lists.
  const generation = useRef(0);
  const firstAnswer = useRef(firstStatus); // read once, when mounted

  // The organisation arrives with the status, in the same render: a view first drawn without
  // it would start its reads and then start them again for the organisation.
  const takeStatus = useCallback((next: Status) => {
    if (next.signedIn) setActiveTenant(next.tenantId ?? null);
    setStatus(next);
  }, []);

  // A layout effect, run as the first render is committed: a plain one would wait for a frame
  // to be drawn before following the answer to a screen.
  useLayoutEffect(() => {
    (firstAnswer.current ?? AdminApi.adminStatus()).then(takeStatus, (e: unknown) => {
      // Without a status there is nothing to offer but the sign-in screen.
      notify(errorText(e), 'error');
      setStatus({ signedIn: false, userId: null, email: null, serverUrl: null, tenantId: null, role: null });
    });
    return () => {
      alive.current = false;
    };
  }, [takeStatus]);

  const refresh = useCallback(async () => {
    setRunning((n) => n + 1);
    const mine = ++generation.current;
    try {
      const next = await loadLists();
      if (alive.current && generation.current === mine) setLists(next);
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setRunning((n) => n - 1);
    }
  }, []);
  const refreshNow = useCallback(() => void refresh(), [refresh]);

  const signedIn = status?.signedIn === true;
  const tenantId = status?.tenantId ?? null;
  const locked = signedIn && status?.locked === true;
  const consoleRef = useRef<HTMLDivElement>(null);
  const keepScroll = useKeptScroll(consoleRef, locked);
  const markLocked = useCallback(() => {
    keepScroll();
    setStatus((s) => (s?.signedIn ? { ...s, locked: true } : s));
  }, [keepScroll]);
  const lockIn = useIdleLock(signedIn && !locked, status?.autoLock, markLocked);
  const lockNow = useCallback(() => {
    // Told as an event, so that the browser console's other tabs lock too.
    AdminApi.lockConsole().then(
      () => window.dispatchEvent(new Event(CONSOLE_LOCKED_EVENT)),
      (e: unknown) => notify(errorText(e), 'error'),
    );
  }, []);

  // Entering the console, or a new organisation in the status, starts from that organisation.
  // Leaving it drops the lists, so the next account signed in never sees the last one's.
  // A layout effect: a tab picked as soon as the console is drawn must not be undone by it.
  useLayoutEffect(() => {
    if (!signedIn) {
      generation.current += 1;
      setLists(EMPTY_LISTS);
      setActiveTenant(null);
      return;
    }
    setTab('overview');
    setActiveTenant(tenantId);
    void refresh();
  }, [signedIn, tenantId, refresh]);

  const switchTenant = useCallback(
    async (id: string): Promise<boolean> => {
      try {
        await AdminApi.setActiveTenant(id);
      } catch (e) {
        notify(errorText(e), 'error');
        return false;
      }
      setActiveTenant(id);
      setTab('overview');
      void refresh();
      return true;
    },
    [refresh],
  );

  const signOut = async () => {
    try {
      setStatus(await AdminApi.adminLogout());
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  // Until the effect above takes the status's organisation, the views already get it, so the
  // first view opens with it instead of loading once without it and again with it.
  const shownTenant = activeTenant ?? tenantId;
  let screen = null;
  if (status && !signedIn) {
    screen = <SignInScreen remembered={status.serverUrl ?? null} onSignedIn={takeStatus} />;
  } else if (status && signedIn) {
    // Kept mounted, so that unlocking returns to the same view, selection and scroll, but
    // neither drawn nor reachable while locked.
    const view = viewOf(tab).render({
      status,
      lists,
      activeTenant: shownTenant,
      loading: running > 0,
      refresh: refreshNow,
      switchTenant,
      openView: setTab,
    });
    screen = (
      <>
        <div class="console" ref={consoleRef} hidden={locked} inert={locked} aria-hidden={locked ? 'true' : undefined}>
          <ConsoleHeader
            tab={tab}
            onTab={setTab}
            tenants={lists.tenants}
            activeTenant={shownTenant}
            onSwitch={switchTenant}
            loading={running > 0}
            onRefresh={refreshNow}
            email={status.email ?? ''}
            onSignOut={() => void signOut()}
            onPalette={() => setPaletteRequest((n) => n + 1)}
            onLock={lockNow}
            lockIn={lockIn}
          />
          <main class="console-main">
            <div class="view" id="console-view" role="tabpanel" aria-labelledby={tabId(tab)}>
              {view}
            </div>
          </main>
          {!locked && (
            <KeyboardTools
              lists={lists}
              onTab={setTab}
              onSwitchTenant={(id) => void switchTenant(id)}
              onRefresh={refreshNow}
              onSignOut={() => void signOut()}
              onLock={lockNow}
              openRequest={paletteRequest}
            />
          )}
        </div>
        {locked && (
          <UnlockScreen
            email={status.email ?? ''}
            serverUrl={status.serverUrl ?? ''}
            onUnlocked={(autoLock) => setStatus((s) => (s ? { ...s, locked: false, autoLock } : s))}
            onSignOut={() => void signOut()}
          />
        )}
      </>
    );
  }

  return (
    <>
      {screen}
      {/* Their texts may name the organisation's data: they wait for the unlock. */}
      {!locked && <Toasts />}
    </>
  );
}
