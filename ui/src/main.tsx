import '@fontsource-variable/bricolage-grotesque/wght.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/600.css';
import './styles.css';
import { render } from 'preact';
import { moveTokenOutOfAddress } from './api';
import { AdminConsole } from './app';
import { afterFirstScreen } from './backdrop/after-first-screen';
import { HexBackdrop } from './backdrop/hexbackdrop';

moveTokenOutOfAddress();
const root = document.getElementById('app');
if (root) {
  render(<AdminConsole />, root);
  afterFirstScreen(root, '.signin, .console', () => HexBackdrop());
} else {
  HexBackdrop();
}
