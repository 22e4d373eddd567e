// printReceipt and $report as the settlement dialog uses them: the start-up
// wiring (ApiClient, registry, host platform) with the print simulator as the
// real companion. The back-office answers come from an in-memory adapter.
import { describe, it, expect, vi, beforeAll, afterAll } from 'vitest'
import { WebSocket } from 'undici'
import { provide, service } from '@/core/registry.js'
import { installApi } from '@/core/api.js'
import { createReport } from '@/core/report.js'
import { printReceipt } from '@/print/receipt.js'
import { startSimulator } from './simulator.js'
import { MessageChannel } from 'node:worker_threads'

// The socket library was loaded with the process's own event classes, before
// the page globals replaced them; hand its events the class it expects.
async function nodeEvent() {
  const { port1, port2 } = new MessageChannel()
  const event = await new Promise((resolve) => {
    port1.addEventListener('message', resolve, { once: true })
    port2.postMessage(0)
  })
  port1.close()
  return Object.getPrototypeOf(event.constructor.prototype).constructor
}

const TEMPLATE = '@title {{shop.name}}\n单号：{{retail.number}}\n@row 找零 | {{retail.money|minus:retail.actual|money}}'
const ANSWERS = {
  'sheet/record': () => [{ template: TEMPLATE, source: [
    { key: 'retail', url: 'retail/record', parm: '{"id":0}' },
    { key: 'shop', url: 'sheet/shop', parm: '{}' }
  ] }],
  'retail/record': (params) => ({ number: `LS${params.id}`, money: 105, actual: 99.5 }),
  'sheet/shop': () => ({ name: '演示门店' })
}

let sim
const asked = []
let pageEvent
const opened = []
beforeAll(async () => {
  // the test page has no object URLs or windows of its own
  URL.createObjectURL = (blob) => `blob:test/${blob.type}/${blob.size}`
  URL.revokeObjectURL = () => {}
  window.open = (url) => opened.push(url)
  pageEvent = globalThis.Event
  globalThis.Event = await nodeEvent()
  sim = await startSimulator()
  const store = { url: 'http://127.0.0.1:8780', soft: { key: 'k' }, sys: {}, base: {} }
  localStorage.setItem('report', JSON.stringify({ pos: { scene: 'ws', add: '127.0.0.1', port: sim.port } }))
  installApi({
    url: store.url,
    adapter: async (config) => {
      asked.push([config.url, config.params])
      const answer = ANSWERS[config.url]
      return { data: { state: 'success', message: '', info: answer(config.params) }, status: 200, statusText: 'OK', headers: {}, config }
    }
  })
  provide('$report', createReport({ store, WebSocket }))
})
afterAll(async () => {
  globalThis.Event = pageEvent
  await sim?.stop()
})

describe('printing a saved sale', () => {
  it('off Windows the receipt comes back as a document window', async () => {
    expect(await printReceipt(31)).toBe(true)
    await sim.waitFor('document name="零售单"')
    for (let i = 0; i < 200 && !opened.length; ++i) await new Promise((r) => setTimeout(r, 25))
    expect(asked).toEqual([['sheet/record', { key: 'retail' }], ['retail/record', { id: 31 }], ['sheet/shop', {}]])
    expect(opened).toHaveLength(1)
    expect(opened[0]).toMatch(/^blob:test\/text\/html\/\d+$/)
  })

  it('on Windows it prints, over the same socket', async () => {
    window.__HOST_OS_INFO__ = { platform: 'windows' }
    try {
      expect(await printReceipt(32)).toBe(true)
      const line = await sim.waitFor('print name="零售单"')
      expect(line).toContain('origin="127.0.0.1"')
    } finally {
      delete window.__HOST_OS_INFO__
    }
    for (let i = 0; i < 200 && !sim.files('.txt').length; ++i) await new Promise((r) => setTimeout(r, 25))
    const receipt = sim.files('.txt').join('\n')
    expect(receipt).toContain('演示门店')
    expect(receipt).toContain('单号：LS32')
    expect(receipt).toMatch(/找零 +5\.50/)
  })

  it('with the companion gone the notice is asked for; a companion back prints on a new socket', async () => {
    const report = service('$report')
    const notice = vi.spyOn(report, 'notice').mockImplementation(() => {})
    await sim.stop()
    for (let i = 0; i < 200 && report.client.ws; ++i) await new Promise((r) => setTimeout(r, 25))
    expect(await printReceipt(33)).toBe(false)
    expect(notice).toHaveBeenCalledTimes(1)

    sim = await startSimulator()
    localStorage.setItem('report', JSON.stringify({ pos: { scene: 'ws', add: '127.0.0.1', port: sim.port } }))
    expect(await printReceipt(34)).toBe(true)
    await sim.waitFor('document name="零售单"')
    expect(notice).toHaveBeenCalledTimes(1)
  })
})
