// Permission check: auth('customer.see') walks AppStore role.fun by dotted path.
import services from './registry.js'

export function auth(path, fun = services.$store?.role?.fun) {
  if (fun === undefined || fun === null) return false
  let value = fun
  for (const segment of String(path).split('.')) {
    if (value === null || typeof value !== 'object' || !Object.prototype.hasOwnProperty.call(value, segment)) return false
    value = value[segment]
  }
  return value
}

export const helper = { auth }
export default helper
