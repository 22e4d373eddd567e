// Query strings as the back-office expects them: name=value pairs, lists as
// name[]=v, nested records as name[field]=v, null/absent left out, and the
// characters : $ , [ ] kept readable with a blank written as "+".
import qs from 'qs'

export function encodeComponent(value) {
  return encodeURIComponent(String(value))
    .replace(/%3A/gi, ':')
    .replace(/%24/g, '$')
    .replace(/%2C/gi, ',')
    .replace(/%20/g, '+')
    .replace(/%5B/gi, '[')
    .replace(/%5D/gi, ']')
}

export function queryString(params) {
  return qs.stringify(params ?? {}, {
    arrayFormat: 'brackets',
    skipNulls: true,
    encoder: (value) => encodeComponent(value)
  })
}
