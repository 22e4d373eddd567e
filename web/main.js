// Entry: the view of the start address starts loading at once, in parallel
// with the services (boot.js), instead of after them.
import { routes } from './router/routes.js'
import { startViews } from './router/start.js'

for (const load of startViews(routes, window.location.hash)) load().catch(() => {})
import('./boot.js')
