// Entry of the built invoke script (see invoke-script.ts).
import { installInvoke } from './invoke-script';

installInvoke(window);
