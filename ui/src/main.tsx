import '@fontsource-variable/bricolage-grotesque/wght.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/600.css';
import './styles.css';
import { render } from 'preact';
import { moveTokenOutOfAddress } from './api';
import { AdminConsole } from './app';
import { HexBackdrop } from './backdrop/hexbackdrop';

moveTokenOutOfAddress();
HexBackdrop();
const root = document.getElementById('app');
if (root) render(<AdminConsole />, root);
