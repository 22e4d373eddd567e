// The back-office endpoints. Every call resolves to the server's Envelope
// ({ state, message, info }); `options` may carry `layer: true` to show the
// loading overlay while the request is outstanding.
import { api } from './api.js'

const get = (path) => (params, options = {}) => api.get(path, { ...options, params })
const post = (path) => (body, options = {}) => api.post(path, body, options)

export const login = {
  captcha: get('login/captcha'),
  base: get('login/base'),
  check: post('login/check'),
  verify: get('login/verify')
}

export const service = {
  base: get('service/base'),
  goodsList: get('service/goodsList'),
  goodsScan: get('service/goodsScan'),
  price: get('service/price')
}

export const customer = { record: get('customer/record') }
export const person = { record: get('person/record') }
export const retail = { save: post('retail/save'), examine: post('retail/examine') }
export const wechat = { pay: post('wechat/pay'), query: get('wechat/query') }
export const alipay = { pay: post('alipay/pay'), query: get('alipay/query') }
export const sheet = { record: get('sheet/record') }
export const user = { info: get('user/info'), save: post('user/save') }

// A receipt template's data source: whatever path the server gave, relative
// to the API base or absolute.
export const source = (url, params, options = {}) => api.get(url, { ...options, params })

export default { login, service, customer, person, retail, wechat, alipay, sheet, user, source }
