// Query strings as the back-office expects them: name=value pairs, lists as
// name[]=v, nested records as name[field]=v, null/absent left out, and the
// characters : $ , [ ] kept readable with a blank written as "+".
// Written here rather than taken from a query-string package: that package's
// start-up work (its polyfilled intrinsics) cost more than this whole module.

export function encodeComponent(value) {
  return encodeURIComponent(String(value))
    .replace(/%3A/gi, ':')
    .replace(/%24/g, '$')
    .replace(/%2C/gi, ',')
    .replace(/%20/g, '+')
    .replace(/%5B/gi, '[')
    .replace(/%5D/gi, ']')
}

function append(out, name, value) {
  if (value === null || value === undefined) return
  if (value instanceof Date) value = value.toISOString()
  if (Array.isArray(value)) {
    for (const item of value) append(out, `${name}[]`, item)
  } else if (typeof value === 'object') {
    for (const key of Object.keys(value)) append(out, `${name}[${key}]`, value[key])
  } else {
    out.push(`${encodeComponent(name)}=${encodeComponent(value)}`)
  }
}

export function queryString(params) {
  const out = []
  if (params && typeof params === 'object') {
    for (const key of Object.keys(params)) append(out, key, params[key])
  }
  return out.join('&')
}
