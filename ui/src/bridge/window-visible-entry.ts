// Entry of the script the window runs when it is in sight again (see page-notices.ts).
import { tellWindowVisibility } from './page-notices';

tellWindowVisibility(window, 'visible');
