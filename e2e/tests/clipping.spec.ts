// Nothing cut off: on every screen of the accessibility table, at the default window, a common
// laptop window and the smallest window the console allows, no button, field, tab or link lies
// partly outside its dialog, a box that clips it or the window.
//
// The rule, per control, walking out from it through the boxes that clip (overflow other than
// visible, a dialog's panel, then the window):
// - a box that scrolls up and down may hold a control out of view above or below, partly or
//   wholly, when the control is no taller than the box: scrolling brings it whole into view.
//   Further out, the control counts as standing where that scroll would put it;
// - sideways there is no such allowance: a control a box needs scrolling sideways to reach is
//   cut off (a table wider than its dialog hides its last column's buttons);
// - any other box, and the window, must hold the control whole;
// - a fixed box (a menu, the toast stack) answers only to the window.
// Controls out of sight on purpose (hidden, screen-reader text, a size under 2 px) are left out.
import type { Page } from '@playwright/test';
import { test, expect, signIn } from '../support/servers';
import { DEMO_SCREENS, walkScreens } from '../support/screens';

const WINDOWS = [
  { width: 1450, height: 820 },
  { width: 1280, height: 720 },
  // The window's smallest size.
  { width: 1100, height: 600 },
];

/** One line per control that lies partly outside what should hold it. */
function cutOff(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const CONTROLS =
      'button, input:not([type="hidden"]), select, textarea, a[href], [role="tab"], [role="menuitem"], [role="button"], [role="link"]';
    const slack = 0.5;
    const name = (el: Element) =>
      `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') ?? el.textContent ?? el.getAttribute('placeholder') ?? '').trim().slice(0, 40)}"`;
    const boxName = (el: Element) =>
      el === document.documentElement
        ? 'the window'
        : el.getAttribute('role') === 'dialog'
          ? `the dialog "${el.getAttribute('aria-label') ?? el.querySelector('h2')?.textContent ?? ''}"`
          : `${el.tagName.toLowerCase()}.${Array.from(el.classList).join('.')}`;
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>(CONTROLS)) {
      const own = getComputedStyle(el);
      if (own.visibility === 'hidden' || own.display === 'none' || el.closest('.sr-only')) continue;
      const r = el.getBoundingClientRect();
      if (r.width < 2 || r.height < 2) continue;
      let box = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      let fixed = own.position === 'fixed';
      const problems: string[] = [];
      for (let a = el.parentElement; a && !fixed; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.position === 'fixed') fixed = true;
        const clipsX = style.overflowX !== 'visible';
        const clipsY = style.overflowY !== 'visible';
        const isDialog = a.getAttribute('role') === 'dialog';
        if (!clipsX && !clipsY && !isDialog) continue;
        const ar = a.getBoundingClientRect();
        const inner = {
          left: ar.left + a.clientLeft,
          top: ar.top + a.clientTop,
          right: ar.left + a.clientLeft + a.clientWidth,
          bottom: ar.top + a.clientTop + a.clientHeight,
        };
        if (box.left < inner.left - slack || box.right > inner.right + slack)
          problems.push(`sideways past ${boxName(a)}`);
        const scrollsY = style.overflowY === 'auto' || style.overflowY === 'scroll';
        const outY = box.top < inner.top - slack || box.bottom > inner.bottom + slack;
        if (outY && scrollsY && box.bottom - box.top <= inner.bottom - inner.top + slack) {
          // Where scrolling this box would bring it.
          const height = box.bottom - box.top;
          const top = box.top < inner.top ? inner.top : inner.bottom - height;
          box = { ...box, top, bottom: top + height };
        } else if (outY) problems.push(`up or down past ${boxName(a)}`);
      }
      const w = document.documentElement.clientWidth;
      const h = document.documentElement.clientHeight;
      if (box.left < -slack || box.right > w + slack || box.top < -slack || box.bottom > h + slack)
        problems.push('past the window');
      if (problems.length > 0) out.push(`${name(el)}: ${[...new Set(problems)].join(', ')}`);
    }
    return out;
  });
}

test('no control is cut off on any screen, in the default, a laptop and the smallest window', async ({
  page,
  servers,
}) => {
  test.setTimeout(900_000);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers);
  const findings: string[] = [];
  for (const size of WINDOWS) {
    await page.setViewportSize(size);
    const at = `${size.width}×${size.height}`;
    for (const line of await walkScreens(page, servers, DEMO_SCREENS, cutOff)) findings.push(`${at}: ${line}`);
  }
  expect(findings).toEqual([]);
});
