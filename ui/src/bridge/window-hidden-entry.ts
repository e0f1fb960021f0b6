// Entry of the script the window runs when it goes out of sight (see page-notices.ts).
import { tellWindowVisibility } from './page-notices';

tellWindowVisibility(window, 'hidden');
