// What a usable server answer looks like. A 2xx body that is not an Envelope
// (an HTML page, plain text, a record without a text `state`), or a success
// whose `info` lacks what the caller relies on, is refused by ApiClient the
// way a failed request is, so no screen goes on with half a reply.
export const BAD_REPLY = '服务器返回的数据格式不正确'

export const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)

export const isEnvelope = (body) => isRecord(body) && typeof body.state === 'string'

// Shapes of `info`: each is a test of one value.
export const any = () => true
export const text = (value) => typeof value === 'string'
export const number = (value) => typeof value === 'number' && Number.isFinite(value)
// an id or a token: a non-empty text or a number
export const id = (value) => number(value) || (text(value) && value !== '')
export const optional = (shape) => (value) => value === undefined || value === null || shape(value)
export const list = (item = any) => (value) => Array.isArray(value) && value.every((entry) => item(entry))
export const record = (fields = {}) => (value) =>
  isRecord(value) && Object.entries(fields).every(([name, shape]) => shape(value[name]))

// true when `body` is an Envelope whose `info`, on success, fits `shape`.
export function usable(body, shape = any) {
  if (!isEnvelope(body)) return false
  return body.state !== 'success' || shape(body.info)
}
