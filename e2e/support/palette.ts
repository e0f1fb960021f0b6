// Choosing an entry of the command palette by keyboard, as an administrator would.
import { expect, type Page } from '@playwright/test';

/** Opens the palette, types the query, waits for `first` to rank first and takes it with Enter. */
export async function choosePaletteEntry(page: Page, query: string, first: string | RegExp): Promise<void> {
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Go to…' });
  await expect(palette.getByRole('combobox')).toBeFocused();
  await page.keyboard.type(query);
  await expect(palette.getByRole('option').first()).toContainText(first);
  await page.keyboard.press('Enter');
  await expect(palette).toHaveCount(0);
}
