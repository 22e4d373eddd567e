import { describe, it, expect, beforeEach, vi } from 'vitest'
import { createServer } from 'node:http'
import { createApi, installApi } from '@/core/api.js'
import { createLayer } from '@/core/layer.js'
import { BAD_REPLY } from '@/core/reply.js'
import endpoints from '@/core/endpoints.js'

const ok = (info) => ({ state: 'success', message: '', info })

// Every request the terminal makes, with an answer its caller can use and the
// wrong `info` types it must not be handed (null, text, list, record).
const ENDPOINTS = [
  ['login/captcha', () => endpoints.login.captcha(), { key: 'k1', img: 'data:,' }, [null, 'x', [], {}]],
  ['login/base', () => endpoints.login.base(), { base: { title: 't' }, soft: { pos: '1.0.2' } }, [null, 'x', [], {}]],
  ['login/check', () => endpoints.login.check({ user: 'u' }), 'token', [null, [], {}]],
  ['login/verify', () => endpoints.login.verify(), true, []],
  ['service/base', () => endpoints.service.base(), {
    sys: { fun: {} }, user: { id: 1 }, category: [], warehouse: [{ id: 7 }], role: { fun: {} }, field: []
  }, [null, 'x', [], {}]],
  ['service/goodsList', () => endpoints.service.goodsList({ page: 1 }), { data: [{ id: 1 }], total: 1 }, [null, 'x', [], {}]],
  ['service/goodsScan', () => endpoints.service.goodsScan({ value: '6901' }), { goods: { id: 1 }, price: {}, type: 'default' }, [null, 'x', [], {}]],
  ['service/price', () => endpoints.service.price({ goods: 1 }), { ocog: 0, level: 5 }, [null, 'x', []]],
  ['customer/record', () => endpoints.customer.record({ page: 1 }), { data: [{ id: 3 }], total: 1 }, [null, 'x', [], {}]],
  ['person/record', () => endpoints.person.record({ page: 1 }), { data: [], total: 0 }, [null, 'x', [], {}]],
  ['retail/save', () => endpoints.retail.save({ form: {} }), 12, [null, [], {}]],
  ['retail/examine', () => endpoints.retail.examine({ id: [12] }), null, []],
  ['wechat/pay', () => endpoints.wechat.pay({ code: '1' }), 'W1', [null, [], {}]],
  ['wechat/query', () => endpoints.wechat.query({ number: 'W1' }), { state: 0 }, [null, 'x', [], {}, { state: '1' }]],
  ['alipay/pay', () => endpoints.alipay.pay({ code: '2' }), 'A1', [null, [], {}]],
  ['alipay/query', () => endpoints.alipay.query({ number: 'A1' }), { state: 1, money: 5 }, [null, 'x', [], {}]],
  ['sheet/record', () => endpoints.sheet.record({ key: 'retail' }), [{ template: 't', source: [] }], [null, 'x', {}, ['t']]],
  ['a data source', () => endpoints.source('retail/detail', { id: 1 }), { id: 1 }, []],
  ['user/info', () => endpoints.user.info({ id: 1 }), { id: 1, name: 'n' }, [null, 'x', []]],
  ['user/save', () => endpoints.user.save({ id: 1 }), null, []]
]

// Bodies that are no Envelope at all, whatever the endpoint.
const NOT_ENVELOPES = [
  ['an HTML page with status 200', '<!doctype html><h1>Gateway</h1>'],
  ['plain text', 'OK'],
  ['an empty body', ''],
  ['a JSON list', [1, 2]],
  ['a record without state', { message: 'm', info: {} }],
  ['a record whose state is not text', { state: 1, info: {} }]
]

let answer
const message = vi.fn()
let layer

beforeEach(() => {
  message.mockClear()
  layer = createLayer(() => ({ close() {} }))
  installApi({
    url: 'http://srv:8780',
    layer,
    message,
    restart: () => {},
    adapter: async (config) => {
      const { status = 200, data, noResponse } = answer
      const error = new Error(noResponse ? 'Network Error' : `status ${status}`)
      Object.assign(error, { config, isAxiosError: true })
      if (noResponse) throw error
      const response = { status, data, headers: {}, config, statusText: String(status) }
      if (status < 300) return response
      error.response = response
      throw error
    }
  })
})

async function outcome(call) {
  return call().then(
    (reply) => ({ resolved: reply }),
    (error) => ({ rejected: error })
  )
}

describe.each(ENDPOINTS)('%s', (name, call, good, refused) => {
  it('hands a usable answer and a refusal to the caller as they are', async () => {
    answer = { data: ok(good) }
    expect(await outcome(call)).toEqual({ resolved: ok(good) })
    answer = { data: { state: 'warning', message: '不可用' } }
    expect(await outcome(call)).toEqual({ resolved: { state: 'warning', message: '不可用' } })
    expect(message).not.toHaveBeenCalled()
  })

  it.each(NOT_ENVELOPES)('%s is reported once and never reaches the caller', async (_, data) => {
    answer = { data }
    const result = await outcome(call)
    expect(result.rejected?.isAxiosError).toBe(true)
    expect(message.mock.calls).toEqual([[{ type: 'error', message: BAD_REPLY }]])
  })

  if (refused.length) {
    it.each(refused.map((info) => [JSON.stringify(info), info]))('info %s is reported and never reaches the caller', async (_, info) => {
      answer = { data: ok(info) }
      const result = await outcome(call)
      expect(result.rejected?.message).toBe(BAD_REPLY)
      expect(message.mock.calls).toEqual([[{ type: 'error', message: BAD_REPLY }]])
    })
  }

  it('an HTTP 500 with an HTML body says 服务器响应错误; no answer says nothing', async () => {
    answer = { status: 500, data: '<html><body>Internal Server Error</body></html>' }
    expect((await outcome(call)).rejected).toBeTruthy()
    expect(message.mock.calls).toEqual([[{ type: 'error', message: '服务器响应错误' }]])
    message.mockClear()
    answer = { noResponse: true }
    expect((await outcome(call)).rejected).toBeTruthy()
    expect(message).not.toHaveBeenCalled()
  })
})

describe('bad replies and the loading overlay', () => {
  it('a refused body hides the overlay its request showed', async () => {
    answer = { data: '<html></html>' }
    await outcome(() => endpoints.retail.save({}, { layer: true }))
    expect(layer.count).toBe(0)
  })

  it('the caller may still ask for another shape', async () => {
    answer = { data: ok('not a list') }
    expect(await outcome(() => endpoints.sheet.record({ key: 'retail' }, { shape: () => true }))).toEqual({ resolved: ok('not a list') })
  })
})

describe('an answer slower than the time limit', () => {
  it('fails like no answer: nothing shown, overlay gone, the caller rejected', async () => {
    // a server that takes the request and never answers it
    const held = []
    const server = createServer((req, res) => {
      res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*')
      res.setHeader('Access-Control-Allow-Credentials', 'true')
      if (req.method === 'OPTIONS') {
        res.setHeader('Access-Control-Allow-Headers', 'authorization, content-type')
        return res.end()
      }
      held.push(res)
    })
    await new Promise((r) => server.listen(0, '127.0.0.1', r))
    const shown = vi.fn()
    const overlay = createLayer(() => ({ close() {} }))
    const api = createApi({ url: `http://127.0.0.1:${server.address().port}`, layer: overlay, message: shown, timeout: 100 })
    try {
      const error = await api.get('service/goodsScan', { layer: true, params: { value: '1' } }).catch((e) => e)
      expect(error.code).toBe('ECONNABORTED')
      expect(shown).not.toHaveBeenCalled()
      expect(overlay.count).toBe(0)
    } finally {
      for (const res of held) res.destroy()
      await new Promise((r) => server.close(r))
    }
  })
})
