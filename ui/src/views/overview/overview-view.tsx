// The Overview tab: what needs attention in the active organisation, then its recent activity.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { errorText } from '../../shared/errors';
import { OwnKeyNotice } from '../../shared/key-pins';
import { Pane } from '../../shared/ui';
import { ActivityGlance } from './activity-glance';
import { attentionCards, type AttentionCard, type CardKey, type OrgSettings, type OverviewLists } from './rules';
import './overview.css';

export interface OverviewViewProps {
  lists: OverviewLists;
  userId: string;
  activeTenant: string | null;
  /** While the shared lists load, the counts made from them are not shown. */
  loading: boolean;
  /** Opens the card's view filtered to the rows it counts. */
  onOpen: (card: CardKey) => void;
}

const SETTINGS_CARDS: ReadonlySet<CardKey> = new Set(['stale-tokens', 'policy-baseline', 'sso-not-required']);
const UNREAD: OrgSettings = { tokens: null, policies: null, sso: null };

function settled<T>(answer: PromiseSettledResult<T>): T | Error {
  return answer.status === 'fulfilled' ? answer.value : new Error(errorText(answer.reason));
}

/**
 * The three settings of the organisation, each on its own: one that cannot be read spoils no other.
 * Read for one organisation, they count as unread for another, from the very render that
 * switches: the log's reading waits for them and so starts once, not once early and once again.
 */
function useOrgSettings(activeTenant: string | null): { settings: OrgSettings; readAt: number } {
  const [state, setState] = useState<{ tenant: string | null; settings: OrgSettings; readAt: number }>({
    tenant: activeTenant,
    settings: UNREAD,
    readAt: 0,
  });
  useEffect(() => {
    let current = true;
    setState({ tenant: activeTenant, settings: UNREAD, readAt: 0 });
    void Promise.allSettled([AdminApi.listScimTokens(), AdminApi.getPolicies(), AdminApi.getSsoConfig()]).then(
      ([tokens, policies, sso]) => {
        if (!current) return;
        const list = settled(tokens);
        setState({
          tenant: activeTenant,
          settings: {
            tokens: Array.isArray(list) || list instanceof Error ? list : new Error('unexpected answer'),
            policies: settled(policies),
            sso: settled(sso),
          },
          readAt: Date.now(),
        });
      },
    );
    return () => {
      current = false;
    };
  }, [activeTenant]);
  return state.tenant === activeTenant ? state : { settings: UNREAD, readAt: 0 };
}

function CardView({ card, onOpen }: { card: AttentionCard; onOpen: (card: CardKey) => void }) {
  const quiet = card.count === 0;
  const headingId = `attention-${card.key}`;
  return (
    <li class={quiet ? 'attention quiet' : 'attention'} data-card={card.key} aria-labelledby={headingId}>
      <div class="attention-count" data-count={card.count ?? ''}>
        {card.count === null ? '…' : card.count}
      </div>
      <div class="attention-text">
        <h3 id={headingId}>{card.title}</h3>
        {card.error ? (
          <p class="attention-why">Could not be read: {card.error}</p>
        ) : quiet ? (
          <p class="attention-why">Nothing to do.</p>
        ) : (
          <>
            <p class="attention-why">{card.why}</p>
            {card.detail && <p class="attention-detail">{card.detail}</p>}
          </>
        )}
      </div>
      {card.count !== null && card.count > 0 && (
        <button type="button" class="btn small" aria-describedby={headingId} onClick={() => onOpen(card.key)}>
          {card.action}
        </button>
      )}
    </li>
  );
}

export function OverviewView({ lists, userId, activeTenant, loading, onOpen }: OverviewViewProps) {
  const { settings, readAt } = useOrgSettings(activeTenant);
  // Once per change of the lists or settings, never per render.
  const cards = useMemo(() => {
    const start = performance.now();
    const computed = attentionCards(lists, settings, { userId, activeTenant }, readAt || Date.now());
    // The scale benchmark reads this figure.
    performance.measure?.('overview-cards', { start, end: performance.now() });
    return computed;
  }, [lists, settings, userId, activeTenant, readAt]);
  const shown = useMemo(
    () => (loading ? cards.map((c) => (SETTINGS_CARDS.has(c.key) ? c : { ...c, count: null })) : cards),
    [cards, loading],
  );
  const open = shown.filter((c) => c.count !== 0).length;
  return (
    <Pane
      title="Overview"
      description="What needs your attention in this organisation, counted from the lists this console holds. Each button opens the view with exactly the rows counted."
    >
      <p class="sr-only" role="status">
        {readAt && !loading ? `${open} of ${cards.length} checks need attention.` : ''}
      </p>
      <OwnKeyNotice users={lists.users} />
      <ul class="attention-list" aria-label="Needs attention">
        {shown.map((c) => (
          <CardView key={c.key} card={c} onOpen={onOpen} />
        ))}
      </ul>
      {/* The log is read once the cards have what they need, so it never holds them up. */}
      <ActivityGlance activeTenant={activeTenant} />
    </Pane>
  );
}
