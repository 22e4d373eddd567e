import { describe, it, expect, vi, beforeAll, afterAll } from 'vitest'
import { createReceiptPrinter } from '@/print/receipt.js'

const ok = (info) => ({ state: 'success', message: '', info })
const TEMPLATE = { template: 'T1', source: [{ key: 'retail', url: 'retail/record', parm: '{"id":0}' }, { key: 'shop', url: 'sheet/shop', parm: '{}' }] }
const DATA = { 'retail/record': { number: 'LS1' }, 'sheet/shop': { name: '门店' } }

// A printer over fakes: `records` answers sheet/record, `sources` each source
// url; the print client records what it is asked to do.
function setup({ records = ok([TEMPLATE]), sources = (url) => ok(DATA[url]), os = 'linux', connect = 'open' } = {}) {
  const calls = []
  const client = {
    connect: vi.fn(() => (connect === 'open' ? Promise.resolve(client) : Promise.reject())),
    print: vi.fn((name, entries) => calls.push(['print', name, entries])),
    document: vi.fn((name, entries) => calls.push(['document', name, entries]))
  }
  const notice = vi.fn()
  const told = []
  const messages = []
  const requests = []
  const printReceipt = createReceiptPrinter({
    record: (params) => {
      requests.push(['sheet/record', params])
      return Promise.resolve(records)
    },
    source: (url, params) => {
      requests.push([url, params])
      return typeof sources === 'function' ? Promise.resolve(sources(url, params)) : sources
    },
    report: { client, notice },
    platform: () => os,
    tell: (reply) => told.push([reply.state, reply.message]),
    message: (type, text) => messages.push([type, text])
  })
  return { printReceipt, calls, notice, told, messages, requests, client }
}

describe('receipt printing', () => {
  it.each([0, -1, undefined, null, '', 'abc'])('id %o does nothing', async (id) => {
    const t = setup()
    expect(await t.printReceipt(id)).toBe(false)
    expect(t.requests).toEqual([])
    expect(t.messages).toEqual([])
  })

  it('prints the first template with every source, the retail source by the saved id', async () => {
    const second = { template: 'T2', source: [] }
    const t = setup({ records: ok([TEMPLATE, second]) })
    expect(await t.printReceipt(42)).toBe(true)
    expect(t.requests).toEqual([
      ['sheet/record', { key: 'retail' }],
      ['retail/record', { id: 42 }],
      ['sheet/shop', {}]
    ])
    expect(t.calls).toEqual([['document', '零售单', [{ template: 'T1', source: { retail: { number: 'LS1' }, shop: { name: '门店' } } }]]])
    expect(t.messages).toEqual([['success', '打印指令已发出']])
  })

  it('the saved id replaces the one in parm, other parameters stay', async () => {
    const t = setup({ records: ok([{ template: 'T', source: [{ key: 'retail', url: 'r', parm: '{"id":0,"x":1}' }, { key: 'other', url: 'o', parm: '{"id":3}' }] }]) })
    await t.printReceipt(7)
    expect(t.requests.slice(1)).toEqual([['r', { id: 7, x: 1 }], ['o', { id: 3 }]])
  })

  it('all sources are asked for before any answers', async () => {
    const waiting = []
    const t = setup({ sources: (url) => new Promise((resolve) => waiting.push(() => resolve(ok(DATA[url])))) })
    const done = t.printReceipt(1)
    await vi.waitFor(() => expect(t.requests).toHaveLength(3))
    waiting.reverse().forEach((answer) => answer())
    expect(await done).toBe(true)
    expect(Object.keys(t.calls[0][2][0].source)).toEqual(['retail', 'shop'])
  })

  it('a template without sources sends an empty data object', async () => {
    const t = setup({ records: ok([{ template: 'T', source: [] }]) })
    expect(await t.printReceipt(1)).toBe(true)
    expect(t.calls[0][2]).toEqual([{ template: 'T', source: {} }])
  })

  it.each([
    ['windows', 'print'],
    ['linux', 'document'],
    ['', 'document']
  ])('platform %o sends %s', async (os, instruct) => {
    const t = setup({ os })
    await t.printReceipt(1)
    expect(t.calls.map(([kind]) => kind)).toEqual([instruct])
  })

  it.each([
    ['no template', ok([]), [], [['warning', '打印模板未匹配']]],
    ['a list that is no list', ok(null), [], [['warning', '打印模板未匹配']]],
    ['a refused template request', { state: 'error', message: '无权限' }, [['error', '无权限']], [['warning', '打印模板未匹配']]]
  ])('%s: nothing is fetched or sent', async (_, records, told, messages) => {
    const t = setup({ records })
    expect(await t.printReceipt(1)).toBe(false)
    expect(t.requests).toHaveLength(1)
    expect(t.told).toEqual(told)
    expect(t.messages).toEqual(messages)
    expect(t.client.connect).not.toHaveBeenCalled()
  })

  it('a refused source is told and nothing is sent', async () => {
    const t = setup({ sources: (url) => (url === 'sheet/shop' ? { state: 'warning', message: '门店未设置' } : ok({})) })
    expect(await t.printReceipt(1)).toBe(false)
    expect(t.told).toEqual([['warning', '门店未设置']])
    expect(t.client.connect).not.toHaveBeenCalled()
    expect(t.messages).toEqual([])
  })

  it('a source that fails in transport ends the print quietly', async () => {
    const t = setup({ sources: Promise.reject(new Error('Network Error')) })
    expect(await t.printReceipt(1)).toBe(false)
    expect(t.client.connect).not.toHaveBeenCalled()
    expect(t.messages).toEqual([])
  })

  it('an unreachable companion shows the notice', async () => {
    const t = setup({ connect: 'fail' })
    expect(await t.printReceipt(1)).toBe(false)
    expect(t.notice).toHaveBeenCalledTimes(1)
    expect(t.calls).toEqual([])
    expect(t.messages).toEqual([])
  })

  it('a send that fails after connecting shows the notice', async () => {
    const t = setup()
    t.client.document.mockImplementation(() => { throw new Error('Vantrel Not connected') })
    expect(await t.printReceipt(1)).toBe(false)
    expect(t.notice).toHaveBeenCalledTimes(1)
    expect(t.messages).toEqual([])
  })

  it('every print asks again', async () => {
    const t = setup()
    await t.printReceipt(1)
    await t.printReceipt(1)
    expect(t.requests.filter(([url]) => url === 'sheet/record')).toHaveLength(2)
    expect(t.calls).toHaveLength(2)
  })
})
