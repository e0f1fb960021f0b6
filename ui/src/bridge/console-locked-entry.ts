// Entry of the script the window runs once the session locked the console (see page-notices.ts).
import { tellConsoleLocked } from './page-notices';

tellConsoleLocked(window);
