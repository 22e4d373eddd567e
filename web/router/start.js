// The lazy views that the route of a start address needs (its own and its
// parent's), so that they can be fetched before the router asks for them.
export function startViews(routes, hash) {
  const path = (hash.replace(/^#/, '').split('?')[0] || '/')
  const loaders = []
  const visit = (list, parents) => {
    for (const route of list) {
      const chain = [...parents, route]
      if (route.path === path) {
        for (const r of chain) if (typeof r.component === 'function') loaders.push(r.component)
        return true
      }
      if (route.children && visit(route.children, chain)) return true
    }
    return false
  }
  visit(routes, [])
  return loaders
}
