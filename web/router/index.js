import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes.js'

// Title from the route; an address that matched no named route goes to the
// error page (the guard runs again there and sets its title).
export function guard(to) {
  if (!to.name) return { path: '/error', replace: true }
  document.title = to.meta.title
  return true
}

export function createAppRouter(history = createWebHashHistory()) {
  const router = createRouter({ history, routes })
  router.beforeEach(guard)
  return router
}
