// @vitest-environment node
// The print client; the simulator part speaks to devkit/printer over a real socket.
import { describe, it, expect, beforeAll, afterAll, vi } from 'vitest'
import { WebSocket } from 'undici'
import { Base64 } from 'js-base64'
import {
  createPrintClient, connectionUrl, encodeData, NOT_CONNECTED
} from '@/print/client.js'
import { startSimulator } from './simulator.js'

const settings = (pos) => JSON.stringify({ web: {}, app: {}, pos })
const memory = (entries = {}) => ({ getItem: (key) => (key in entries ? entries[key] : null) })

describe('connection', () => {
  it.each([
    ['http://192.168.1.20', 'ws://127.0.0.1:3676?origin=192.168.1.20'],
    ['https://shop.example.com:8443/erp', 'ws://127.0.0.1:3676?origin=shop.example.com'],
    ['/', 'ws://127.0.0.1:3676']
  ])('server %s → %s', (url, expected) => {
    expect(connectionUrl({ scene: 'ws', add: '127.0.0.1', port: '3676' }, url)).toBe(expected)
  })

  it('data is Base64 of the UTF-8 JSON', () => {
    expect(encodeData({ a: '收银' })).toBe('Json=eyJhIjoi5pS26ZO2In0=;Encoding=utf-8')
  })
})

// The incoming-message table, frame by frame, on a socket the test drives.
describe('replies', () => {
  class ScriptedSocket {
    static last = null
    constructor(url) {
      this.url = url
      this.readyState = 0
      this.sent = []
      ScriptedSocket.last = this
    }
    send(text) { this.sent.push(JSON.parse(text)) }
    open() { this.readyState = 1; this.onopen?.() }
    reply(frame) { this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) }) }
  }

  async function connected() {
    const messages = []
    const calls = []
    const client = createPrintClient({
      WebSocket: ScriptedSocket,
      storage: memory(),
      store: { url: '/', soft: { key: 'k' } },
      message: (type, text) => messages.push([type, text]),
      openFile: (bytes, mime) => calls.push(['open', new TextDecoder().decode(bytes), mime]),
      log: (text) => calls.push(['log', text])
    })
    const opening = client.connect()
    ScriptedSocket.last.open()
    await opening
    return { client, socket: ScriptedSocket.last, messages, calls }
  }

  it.each([
    ['warning', { state: 'warning', message: '模板第3行：错误' }, [['warning', '模板第3行：错误']]],
    ['error', { state: 'error', message: '<b>坏</b>' }, [['error', '<b>坏</b>']]],
    ['another state', { state: 'fail', message: 'x' }, [['error', 'x']]],
    ['not JSON', 'plain words', [['error', expect.stringMatching(/JSON/)]]],
    ['JSON but no object', '42', [['error', '打印服务返回的数据无法识别']]],
    ['success of another kind', { state: 'success', instruct: 'print', message: '已打印' }, []],
    ['designSave without a stored callback', { state: 'success', instruct: 'designSave', id: 9 }, [['error', '模板[9]没有打开的设计']]],
    ['a document that does not decode', { state: 'success', instruct: 'document', str: '***', mime: 'text/html' }, [['error', '文件内容无法解码']]]
  ])('%s', async (_, frame, expected) => {
    const { socket, messages, calls } = await connected()
    socket.reply(frame)
    expect(messages).toEqual(expected)
    expect(calls).toEqual([])
  })

  it('a URL-safe document opens by its media type', async () => {
    const { socket, calls } = await connected()
    socket.reply({ state: 'success', instruct: 'document', str: Base64.encodeURI('<p>小票 ~~??</p>'), mime: 'text/html' })
    expect(calls).toEqual([['open', '<p>小票 ~~??</p>', 'text/html']])
  })

  it('design keeps one callback per id until its designer closes', async () => {
    const { client, socket, messages } = await connected()
    const first = vi.fn()
    const second = vi.fn()
    client.design(5, '零售单', { a: 1 }, 'T1', first)
    client.design(5, '零售单', { a: 1 }, 'T1', second)
    expect(socket.sent[1]).toEqual({ instruct: 'design', id: 5, name: '零售单', source: encodeData({ a: 1 }), template: 'T1' })
    expect(Object.keys(socket.sent[1])).toEqual(['instruct', 'id', 'name', 'source', 'template'])
    socket.reply({ state: 'success', instruct: 'designSave', id: 5, name: '零售单', template: 'T2' })
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledWith(5, '零售单', 'T2')
    socket.reply({ state: 'success', instruct: 'designClose', id: 5 })
    expect(client.task).toEqual({})
    expect(messages).toEqual([])
  })

  it('an open socket stays in use after the settings change; the new token goes with the next job', async () => {
    const report = { report: settings({ scene: 'ws', add: 'a', port: '1' }) }
    const store = { url: '/', soft: { key: 'old' } }
    const client = createPrintClient({ WebSocket: ScriptedSocket, storage: memory(report), store })
    const opening = client.connect()
    const socket = ScriptedSocket.last
    socket.open()
    await opening
    report.report = settings({ scene: 'wss', add: 'b', port: '2' })
    store.soft.key = 'new'
    expect(await client.connect()).toBe(client)
    client.print('单', [])
    expect(ScriptedSocket.last).toBe(socket)
    expect(socket.url).toBe('ws://a:1')
    expect(socket.sent[0].token).toBe('new')
    socket.readyState = 3
    socket.onclose()
    client.connect()
    expect(ScriptedSocket.last.url).toBe('wss://b:2')
  })

  it('a job carries its members in order and the token read at connect', async () => {
    const { client, socket } = await connected()
    client.view('零售单', [{ template: 'A', source: { x: 1 } }, { template: 'B', source: {} }])
    expect(Object.keys(socket.sent[0])).toEqual(['instruct', 'name', 'token', 'templates'])
    expect(socket.sent[0]).toEqual({
      instruct: 'view', name: '零售单', token: 'k',
      templates: [{ source: encodeData({ x: 1 }), template: 'A' }, { source: encodeData({}), template: 'B' }]
    })
    expect(Object.keys(socket.sent[0].templates[0])).toEqual(['source', 'template'])
  })
})

describe('against the print simulator', () => {
  let sim
  let small
  beforeAll(async () => {
    sim = await startSimulator(['--esc-encoding', 'utf-8'])
    small = await startSimulator(['--max-frame', '4096'])
  })
  afterAll(async () => {
    await sim?.stop()
    await small?.stop()
  })

  function client(peer = sim, { url = '/', key = 'token-1' } = {}) {
    const made = []
    const messages = []
    const opened = []
    const logged = []
    class CountedSocket extends WebSocket {
      constructor(address) {
        super(address)
        made.push(address)
      }
    }
    const storage = memory({ report: settings({ scene: 'ws', add: '127.0.0.1', port: peer.port }) })
    const c = createPrintClient({
      WebSocket: CountedSocket,
      storage,
      store: { url, soft: { key } },
      message: (type, text) => messages.push([type, text]),
      openFile: (bytes, mime) => opened.push([new TextDecoder().decode(bytes), mime]),
      log: (text) => logged.push(text)
    })
    return { c, made, messages, opened, logged }
  }
  const until = async (check) => {
    for (let i = 0; i < 400 && !check(); ++i) await new Promise((r) => setTimeout(r, 25))
    expect(check()).toBe(true)
  }
  const receipt = (name) => [{ template: '@title {{shop}}\n{{customer}}', source: { shop: '演示门店', customer: name } }]

  it('sends the server host as origin, and none for "/"', async () => {
    const a = client(sim, { url: 'http://192.168.1.20:8780' })
    await a.c.connect()
    a.c.view('A单', receipt('甲'))
    expect(await sim.waitFor('view name="A单"')).toContain('origin="192.168.1.20"')
    const b = client(sim, { url: '/' })
    await b.c.connect()
    b.c.view('B单', receipt('乙'))
    expect(await sim.waitFor('view name="B单"')).toContain('origin=""')
    expect(b.made).toEqual([`ws://127.0.0.1:${sim.port}`])
    a.c.ws.close()
    b.c.ws.close()
  })

  it('two jobs share one socket and Chinese text prints as sent', async () => {
    const { c, made, messages } = client()
    await c.connect()
    c.print('两单', receipt('王小明'))
    await c.connect()
    c.print('两单', receipt('李小红'))
    await until(() => sim.jobs('print name="两单"').length === 2 && sim.files('.txt').length >= 2)
    expect(made).toHaveLength(1)
    const texts = sim.files('.txt').join('\n')
    expect(texts).toContain('王小明')
    expect(texts).toContain('李小红')
    expect(texts).toContain('演示门店')
    expect(messages).toEqual([])
    c.ws.close()
  })

  it('two concurrent connects open one socket', async () => {
    const { c, made } = client()
    const [a, b] = await Promise.all([c.connect(), c.connect()])
    expect(a).toBe(c)
    expect(b).toBe(c)
    expect(made).toHaveLength(1)
    c.ws.close()
  })

  it('a document comes back and opens by its media type', async () => {
    const { c, opened } = client()
    await c.connect()
    c.document('文档', receipt('赵六'))
    await until(() => opened.length === 1)
    expect(opened[0][1]).toBe('text/html')
    expect(opened[0][0]).toContain('赵六')
    c.ws.close()
  })

  it('an esc reply is framed with initialise, feeds and cut in the log', async () => {
    const { c, logged } = client()
    await c.connect()
    c.esc('指令', [{ template: 'AB', source: {} }])
    await until(() => logged.length === 1)
    expect(logged[0]).toBe('1B40' + '41420A' + '0A0A0A0A' + '1D5600')
    c.ws.close()
  })

  it('a refused job shows its warning, a designSave for an unknown id an error', async () => {
    const { c, messages } = client()
    await c.connect()
    c.print('空单', [])
    c.ws.send(JSON.stringify({ instruct: 'design', id: 77, name: 'x', source: encodeData({}), template: 'T' }))
    await until(() => messages.length === 2)
    expect(messages[0][0]).toBe('warning')
    expect(messages[0][1]).toMatch(/templates/)
    expect(messages[1]).toEqual(['error', '模板[77]没有打开的设计'])
    c.ws.close()
  })

  it('a socket the service closed is replaced at the next connect', async () => {
    const { c, made } = client(small)
    await c.connect()
    c.print('大单', [{ template: '{{x}}', source: { x: '字'.repeat(5000) } }])
    await until(() => c.ws === null)
    expect(() => c.print('小单', receipt('孙七'))).toThrow(NOT_CONNECTED)
    await c.connect()
    c.print('小单', receipt('孙七'))
    await small.waitFor('print name="小单"')
    expect(made).toHaveLength(2)
    c.ws.close()
  })

  it('no service: connect fails and nothing can be sent', async () => {
    const dead = await startSimulator()
    await dead.stop()
    const { c, made } = client(dead)
    await expect(c.connect()).rejects.toBeUndefined()
    expect(made).toHaveLength(1)
    expect(c.ws).toBe(null)
    expect(() => c.print('单', receipt('x'))).toThrow(NOT_CONNECTED)
  })
})
