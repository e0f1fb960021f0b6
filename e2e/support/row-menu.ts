// Row actions as the tables offer them: the row's most likely action as a button in sight, the
// others in the menu behind "Actions for {row's name}".
import type { Locator } from '@playwright/test';

/** Opens the row's menu and answers it. */
export async function openRowMenu(row: Locator, name: string): Promise<Locator> {
  await row.getByRole('button', { name: `Actions for ${name}` }).click();
  const menu = row.page().getByRole('menu', { name: `Actions for ${name}` });
  await menu.waitFor();
  return menu;
}

/** Picks an action of the row: its button when in sight, else the item of its menu. */
export async function chooseRowAction(row: Locator, name: string, action: string): Promise<void> {
  const inSight = row.getByRole('button', { name: action, exact: true });
  if ((await inSight.count()) > 0) return inSight.click();
  const menu = await openRowMenu(row, name);
  await menu.getByRole('menuitem', { name: action, exact: true }).click();
}

/** Every action the row offers, in sight and in its menu; the menu closes again. */
export async function rowActions(row: Locator, name: string): Promise<string[]> {
  const cell = row.locator('.row-actions');
  const inSight = await cell.locator('button:not([aria-haspopup])').allTextContents();
  const menuButton = row.getByRole('button', { name: `Actions for ${name}` });
  if ((await menuButton.count()) === 0) return inSight;
  const menu = await openRowMenu(row, name);
  const items = await menu.getByRole('menuitem').allTextContents();
  await row.page().keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  return [...inSight, ...items];
}
