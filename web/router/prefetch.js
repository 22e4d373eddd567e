// Fetches the lazy views of the start address at once (see start.js).
import { routes } from './routes.js'
import { startViews } from './start.js'

for (const load of startViews(routes, window.location.hash)) load().catch(() => {})
