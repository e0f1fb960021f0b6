import '@fontsource-variable/bricolage-grotesque/wght.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/600.css';
import './styles.css';
import { render } from 'preact';
import { AdminApi, moveTokenOutOfAddress } from './api';
import { AdminConsole } from './app';
import { afterFirstScreen } from './backdrop/after-first-screen';
import { HexBackdrop } from './backdrop/hexbackdrop';

moveTokenOutOfAddress();
const root = document.getElementById('app');
if (root) {
  // The status is asked for first and the page rendered once it has answered: the answer
  // travels while the rest of the script runs, and the first frame drawn with content already
  // holds the screen it names, in the fonts preloaded with the page.
  const firstStatus = AdminApi.adminStatus();
  const start = () => render(<AdminConsole firstStatus={firstStatus} />, root);
  firstStatus.then(start, start);
  afterFirstScreen(root, '.signin, .console', () => HexBackdrop());
} else {
  HexBackdrop();
}
