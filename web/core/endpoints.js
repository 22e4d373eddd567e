// The back-office endpoints. Every call resolves to the server's Envelope
// ({ state, message, info }); `options` may carry `layer: true` to show the
// loading overlay while the request is outstanding, `alone: true` to keep
// identical requests from waiting for each other (core/api.js).
import { api } from './api.js'
import { any, id, list, number, optional, record, text } from './reply.js'

// `shape` tests the `info` of a success: a reply without what its caller
// relies on is refused by ApiClient as a bad reply.
const get = (path, shape, fixed = {}) => (params, options = {}) => api.get(path, { shape, ...fixed, ...options, params })
const post = (path, shape) => (body, options = {}) => api.post(path, body, { shape, ...options })

const page = (item) => record({ data: list(item), total: optional(number) })

export const login = {
  captcha: get('login/captcha', record({ key: id, img: text })),
  base: get('login/base', record({ base: record(), soft: record() })),
  check: post('login/check', id),
  verify: get('login/verify', any)
}

export const service = {
  base: get('service/base', record({
    sys: record({ fun: record() }),
    user: record(),
    category: list(record()),
    warehouse: list(record()),
    role: record(),
    field: optional(list(record())),
    about: optional(record())
  })),
  goodsList: get('service/goodsList', page(record())),
  // scans and price lookups of the same goods may run side by side
  goodsScan: get('service/goodsScan', record({ goods: record(), price: optional(record()), type: optional(text) }), { alone: true }),
  price: get('service/price', record(), { alone: true })
}

export const customer = { record: get('customer/record', record({ data: list(record()), total: number })) }
export const person = { record: get('person/record', page(record())) }
export const retail = { save: post('retail/save', id), examine: post('retail/examine', any) }
const query = record({ state: number })
export const wechat = { pay: post('wechat/pay', id), query: get('wechat/query', query) }
export const alipay = { pay: post('alipay/pay', id), query: get('alipay/query', query) }
export const sheet = { record: get('sheet/record', list(record())) }
export const user = { info: get('user/info', record()), save: post('user/save', any) }

// A receipt template's data source: whatever path the server gave, relative
// to the API base or absolute.
export const source = (url, params, options = {}) => api.get(url, { ...options, params })

export default { login, service, customer, person, retail, wechat, alipay, sheet, user, source }
