// ApiClient: the one configured client of the back-office server. Its base
// address is fixed when it is built at start-up; a new server address needs a
// page reload. Failures are reported here once; callers only see Envelopes
// and attach no failure handling of their own.
import { reactive } from 'vue'
import axios, { AxiosError } from 'axios'
import { say } from './feedback.js'
import { createConnection } from './connection.js'
import { queryString } from './query.js'
import { BAD_REPLY, usable } from './reply.js'
import { readToken, restartLater } from './token.js'

export const TIMEOUT = 180000

// the extra parameter of a request sent alone: unique within this page and
// across reloads
let sent = 0
const run = Date.now().toString(36)
const unique = () => `${run}${(sent += 1).toString(36)}`

// the request the connection strip sends while the server cannot be reached:
// no sign-in needed, a small answer, nothing created at the server
export const PROBE_PATH = 'login/base'
const PROBE_TIMEOUT = 4000

// `connection` (optional) hears of every request's start and outcome; a
// request with `probe: true` is the strip's own check. `restart` is the
// restart at the sign-in screen that a 401 asks for.
export function createApi({ url, layer, message = ({ type, message: text }) => say(type, text), restart = restartLater, adapter, timeout = TIMEOUT, connection } = {}) {
  const client = axios.create({
    baseURL: `${url}/api/`,
    timeout,
    withCredentials: true,
    paramsSerializer: { serialize: queryString },
    ...(adapter ? { adapter } : {})
  })

  client.interceptors.request.use((config) => {
    // A request with `alone: true` gets an address of its own: Chromium's
    // HTTP cache lets one request per address through at a time, so identical
    // scans would wait for each other. Its cache mode cannot be set on an XHR
    // and a Cache-Control request header needs the back-office's consent
    // (CORS). The back-office ignores the extra parameter.
    if (config.alone) config.params = { ...config.params, _: unique() }
    config.ticket = connection?.begin({ watched: !config.probe })
    if (config.layer) layer?.show()
    const token = readToken()
    if (token) config.headers.set('Authorization', `Bearer ${token}`)
    return config
  })

  client.interceptors.response.use(
    (response) => {
      connection?.answered(response.config?.ticket)
      if (response.config?.layer) layer?.hide()
      // a request's `shape` option tests the `info` its caller relies on
      if (!usable(response.data, response.config?.shape)) {
        message({ type: 'error', message: BAD_REPLY })
        return Promise.reject(new AxiosError(BAD_REPLY, AxiosError.ERR_BAD_RESPONSE, response.config, response.request, response))
      }
      return response.data
    },
    (error) => {
      if (error.config?.layer) layer?.hide()
      const status = error.response?.status
      if (status) connection?.answered(error.config?.ticket)
      else if (axios.isCancel(error)) connection?.ended(error.config?.ticket)
      else connection?.failed(error.config?.ticket)
      if (status === 401) {
        message({ type: 'warning', message: '登录凭证失效' })
        restart()
      } else if (status) {
        message({ type: 'error', message: '服务器响应错误' })
      }
      return Promise.reject(error)
    }
  )

  return {
    client,
    get: (path, options = {}) => client.get(path, options),
    post: (path, body, options = {}) => client.post(path, body, options)
  }
}

let current = null

// The console's connection strip, fed by the client built at start-up.
export const connection = createConnection({
  wrap: reactive,
  say,
  probe: () => active().get(PROBE_PATH, { probe: true, timeout: PROBE_TIMEOUT })
})

export function installApi(options) {
  current = createApi({ connection, ...options })
  return current
}

// get/post of the client built at start-up.
export const api = {
  get: (path, options) => active().get(path, options),
  post: (path, body, options) => active().post(path, body, options)
}

function active() {
  if (!current) throw new Error('ApiClient is used before start-up built it')
  return current
}

export default api
