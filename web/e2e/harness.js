// Browser test harness: the built content served the way the terminal serves
// it, headless Chromium, a mocked back-office and an emulated host.
//
//   import { startHarness, BACKOFFICE } from './harness.js'
//   const h = await startHarness()            // once per file (before)
//   const page = await h.open({               // one fresh browser context per test
//     path: '/#/console',                     // where to start (default '/')
//     token: 'T1',                            // seeds local storage "token"
//     store: { url: BACKOFFICE },             // seeds "store" (JSON), optional
//     report: { pos: {...} },                 // seeds "report" (JSON), optional
//     api: { 'service/goodsList': (call) => envelope | { status, body, delay, abort } },
//                                             // abort: true | 'timedout' | 'connectionrefused' ...
//     platform: 'windows'                     // __HOST_OS_INFO__.platform
//   })
//   page.api.calls('login/check')             // [{ method, path, query, body, headers }]
//   page.api.set('login/verify', handler)     // replace an answer mid-test
//   page.hostCalls()                          // [{ key, args }] sent to the host bridge
//   page.timeline()                           // [[epoch ms, 'load #/' | 'hash #/pos' | 'message 保存成功'
//                                             //   | 'token null']]; when(timeline, 'message 保存成功')
//   page.api.frames()                         // loads of back-office pages (iframes)
//   await h.close(page)                       // fails on a CSP violation or page error
//   await h.session(options, async (page) => { ... })   // open + body + close
//   await h.stop()                            // (after)
//
// Also: signIn(page) waits for the console after a seeded token; ok(), envelope
// helpers; baseInfo() / loginBase() give default answers to extend (the
// server offers VERSION, the application's own version, unless told).
//
// Content: out/build/host/tools/orvelin-content (or $ORVELIN_CONTENT_TOOL) when
// it exists; it serves the compiled-in content with the terminal's headers,
// the content security policy included. Without it a small static server over
// web/dist stands in (no policy header), and says so on stderr. The tool
// compiles web/dist in at build time: after a web build, rebuild it (make);
// a tool that serves another build than web/dist is refused. $ORVELIN_WEB_DIST
// points at another built content directory.
import { spawn } from 'node:child_process'
import { createServer, request } from 'node:http'
import { createServer as createNetServer } from 'node:net'
import { existsSync, readFileSync, statSync } from 'node:fs'
import { join, extname, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const WEB = fileURLToPath(new URL('..', import.meta.url))
const DIST = process.env.ORVELIN_WEB_DIST || join(WEB, 'dist')
const TOOL = process.env.ORVELIN_CONTENT_TOOL || resolve(WEB, '../out/build/host/tools/orvelin-content')

export const BACKOFFICE = 'http://127.0.0.1:8780'
export const TOKEN = 'e2e-token-1'
// the application's version, as the build takes it
export const VERSION = JSON.parse(readFileSync(join(WEB, 'package.json'), 'utf8')).version

// A 1x1 PNG for the server's logo.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64')

export const ok = (info) => ({ state: 'success', message: '', info })
export const refuse = (message, state = 'error') => ({ state, message })

export function loginBase(pos = VERSION) {
  return ok({
    base: { title: 'Merxa', slogan: '测试门店', company: 'Test', icp: '', mps: '' },
    soft: { pos, product: 'demo', edition: 'e', version: '2.0.0', key: '' }
  })
}

export function baseInfo(over = {}) {
  return {
    sys: {
      base: { title: 'Merxa', slogan: '测试门店', company: 'Test', icp: '', mps: '' },
      fun: { digit: 2, itx: false, etx: true, price: 'default', gst: 'id desc', iro: 1 },
      pay: {},
      report: {
        web: { scene: 'ws', add: '127.0.0.1', port: '3676' },
        app: { scene: 'ws', add: '127.0.0.1', port: '3676' },
        pos: { scene: 'ws', add: '127.0.0.1', port: '3676' }
      }
    },
    user: { id: 1, name: '收银员', frame: 1, person: 1, warehouse: 7, warehouse_data: { name: '总仓' } },
    category: [{ id: 1, name: '饮料' }],
    warehouse: [{ id: 7, name: '总仓' }],
    role: { fun: { customer: { see: true }, goods: { see: true }, stock: { see: true } } },
    field: [],
    about: { soft: { product: 'demo', edition: 'e', version: '2.0.0', key: 'k' } },
    ...over
  }
}

export function defaultApi() {
  return {
    'login/captcha': () => ok({ key: `k${Math.random().toString(36).slice(2, 8)}`, img: captchaImage() }),
    'login/base': () => loginBase(),
    'login/verify': () => ok(true),
    'login/check': () => ok(TOKEN),
    'service/base': () => ok(baseInfo()),
    'service/goodsList': () => ok({ data: [], total: 0 }),
    'person/record': () => ok({ data: [], total: 0 })
  }
}

let captchaCount = 0
function captchaImage() {
  captchaCount += 1
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="30"><text x="4" y="20">c${captchaCount}</text></svg>`
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = createNetServer()
    srv.once('error', rej)
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address()
      srv.close(() => res(port))
    })
  })
}

function entryScript(html) {
  return /<script\b[^>]*\bsrc="([^"]+)"/.exec(html)?.[1]
}

function fetchLocal(port, path) {
  return new Promise((res, rej) => {
    const req = request({ host: '127.0.0.1', port, path, headers: { Host: `orvelin.localhost:${port}` } }, (r) => {
      let body = ''
      r.setEncoding('utf8')
      r.on('data', (c) => { body += c })
      r.on('end', () => res(body))
    })
    req.on('error', rej)
    req.end()
  })
}

// Runs a server that prints "listening on <address>" when ready; stop() ends it.
export function startListening(file, args, label = file) {
  const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  const stop = () => new Promise((res) => {
    if (child.exitCode !== null || child.signalCode !== null) return res()
    child.once('exit', () => res())
    child.kill('SIGTERM')
  })
  return new Promise((res, rej) => {
    let out = ''
    const timer = setTimeout(() => {
      stop()
      rej(new Error(`${label} did not start: ${out}`))
    }, 15000)
    const read = (chunk) => {
      out += chunk
      const m = /listening on (\S+)/.exec(out)
      if (m) {
        clearTimeout(timer)
        res({ child, url: m[1].replace(/\/$/, ''), stop })
      }
    }
    child.stdout.on('data', read)
    child.stderr.on('data', read)
    child.once('exit', (code) => {
      clearTimeout(timer)
      rej(new Error(`${label} ended with ${code}: ${out}`))
    })
  })
}

async function startTool() {
  const port = await freePort()
  const { url: origin, stop } = await startListening(TOOL, [String(port)], 'content tool')
  // the tool holds the content it was built with: it must be this build
  const served = entryScript(await fetchLocal(port, '/index.html'))
  const built = entryScript(readFileSync(join(DIST, 'index.html'), 'utf8'))
  if (served !== built) {
    await stop()
    throw new Error(`${TOOL} serves another build (${served}, web/dist has ${built}): rebuild it (make)`)
  }
  return {
    origin,
    port,
    kind: 'tool',
    stop
  }
}

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.png': 'image/png', '.ico': 'image/vnd.microsoft.icon', '.svg': 'image/svg+xml'
}

// Stand-in while the content tool is not built: same fallback to the start
// document, no security headers.
async function startStatic() {
  const port = await freePort()
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '')
    if (!path) path = '/index.html'
    let file = normalize(join(DIST, path))
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) file = join(DIST, 'index.html')
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'text/html' })
    res.end(readFileSync(file))
  })
  await new Promise((res) => server.listen(port, '127.0.0.1', res))
  return {
    origin: `http://orvelin.localhost:${port}`,
    port,
    kind: 'static',
    stop: () => new Promise((res) => server.close(() => res()))
  }
}

export async function startContent() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('web/dist is missing: npm run build first')
  if (existsSync(TOOL)) return startTool()
  process.stderr.write(`harness: ${TOOL} not found, serving web/dist with a plain static server\n`)
  return startStatic()
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP orvelin.localhost 127.0.0.1'
    ]
  })
}

const corsHeaders = (origin) => ({
  'Access-Control-Allow-Origin': origin,
  'Access-Control-Allow-Credentials': 'true',
  'Access-Control-Allow-Headers': 'authorization, content-type',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS'
})

// A handler gives an Envelope, or { status, body, delay, abort }; abort is
// true or a network error name ('timedout', 'connectionrefused'). Resolves
// after the delay with the status and the body as text.
async function answerCall(table, call) {
  const handler = table[call.path]
  const given = handler ? await handler(call) : { status: 404, body: 'not mocked' }
  const described = given && ('status' in given || 'delay' in given || 'abort' in given)
  const answer = described ? given : { body: given }
  if (answer.delay) await new Promise((r) => setTimeout(r, answer.delay))
  return {
    status: answer.status ?? 200,
    abort: answer.abort,
    body: typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body)
  }
}

// The same answers from a real HTTP server on loopback, for what routing
// would hide: the engine's own HTTP cache is off in a context with routes.
// Open the page with `bases: []` and `store: { url }`.
export async function serveBackoffice(origin, handlers = {}) {
  const table = { ...defaultApi(), ...handlers }
  const calls = []
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x')
    if (req.method === 'OPTIONS') {
      res.writeHead(204, corsHeaders(origin))
      return res.end()
    }
    let text = ''
    for await (const chunk of req) text += chunk
    let body = text || null
    try { body = JSON.parse(text) } catch { /* kept as text */ }
    const path = url.pathname.replace(/^\/api\//, '')
    const call = { method: req.method, path, url: req.url, query: url.search.slice(1), params: Object.fromEntries(url.searchParams), body, headers: req.headers, at: Date.now() }
    calls.push(call)
    const answer = await answerCall(table, call)
    if (answer.abort) return req.socket.destroy()
    res.writeHead(answer.status, { ...corsHeaders(origin), 'Content-Type': 'application/json' })
    res.end(answer.body)
  })
  await new Promise((res) => server.listen(0, '127.0.0.1', res))
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    calls: (path) => (path ? calls.filter((c) => c.path === path) : calls),
    set: (path, handler) => { table[path] = handler },
    stop: () => new Promise((res) => {
      server.closeAllConnections()
      server.close(() => res())
    })
  }
}

// Answers the back-office from handlers keyed by API path; every call is kept.
export async function mockBackoffice(page, origin, handlers = {}, bases = [BACKOFFICE]) {
  const table = { ...defaultApi(), ...handlers }
  const calls = []
  const frames = []
  const cors = corsHeaders(origin)
  for (const base of bases) {
    await page.context().route(`${base}/**`, async (route) => {
      const request = route.request()
      const url = new URL(request.url())
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors })
      if (url.pathname.startsWith('/api/')) {
        const path = url.pathname.slice('/api/'.length)
        let body = null
        try { body = request.postDataJSON() } catch { body = request.postData() }
        const call = {
          base, method: request.method(), path, url: request.url(),
          query: url.search.slice(1), params: Object.fromEntries(url.searchParams), body,
          headers: await request.allHeaders()
        }
        calls.push(call)
        const answer = await answerCall(table, call)
        if (answer.abort) return route.abort(answer.abort === true ? undefined : answer.abort)
        return route.fulfill({ status: answer.status, headers: { ...cors, 'Content-Type': 'application/json' }, body: answer.body })
      }
      if (url.pathname.startsWith('/storage/')) {
        return route.fulfill({ status: 200, headers: { 'Content-Type': 'image/png' }, body: PIXEL })
      }
      // a back-office web page, as the console embeds it
      frames.push(request.url())
      return route.fulfill({
        status: 200,
        headers: { 'Content-Type': 'text/html' },
        body: `<!doctype html><title>backoffice</title><p id="where"></p>`
      })
    })
  }
  return {
    calls: (path) => (path ? calls.filter((c) => c.path === path) : calls),
    set: (path, handler) => { table[path] = handler },
    frames: (part = '') => frames.filter((f) => f.includes(part))
  }
}

function hostScript({ origin, platform, seed }) {
  // Runs before any page script in every document of the content origin.
  if (location.origin !== origin) return
  window.__HOST_OS_INFO__ = Object.freeze({
    eol: '\n', os_type: platform, platform, family: platform, version: '1', arch: 'x86_64', exe_extension: ''
  })
  const calls = JSON.parse(sessionStorage.getItem('__host_calls') || '[]')
  window.__HOST_INTERNALS__ = {
    invoke(key, args = {}) {
      // a journal value of a sale of hundreds of rows would fill the session
      // storage: its length stands for it
      const { value, ...rest } = args
      calls.push({ key, args: key === 'journal.write' ? { ...rest, value: `${String(value).length} characters` } : args })
      sessionStorage.setItem('__host_calls', JSON.stringify(calls))
      if (key === 'process.exit' && typeof args.code !== 'number') return Promise.reject(new Error('invalid args `code` for command `exit`'))
      return Promise.resolve(null)
    }
  }
  window.__CSP__ = []
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__CSP__.push(`${e.violatedDirective} ${e.blockedURI}`)
  })
  // seed local storage once per test, not again on reloads
  if (!sessionStorage.getItem('__seeded')) {
    sessionStorage.setItem('__seeded', '1')
    for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value)
  }
  // a timeline of what the user would notice, kept across reloads, so that
  // delays are measured in the page and not by when the test looked
  const log = (what) => {
    const list = JSON.parse(sessionStorage.getItem('__timeline') || '[]')
    list.push([Date.now(), what])
    sessionStorage.setItem('__timeline', JSON.stringify(list))
  }
  log(`load ${location.hash}`)
  window.addEventListener('hashchange', () => log(`hash ${location.hash}`))
  // the router moves with pushState, which fires no hashchange
  for (const name of ['pushState', 'replaceState']) {
    const original = history[name].bind(history)
    history[name] = (...args) => {
      const result = original(...args)
      log(`hash ${location.hash}`)
      return result
    }
  }
  // token changes are logged as they happen: a poll can miss a removal that
  // is followed at once by a reload
  let token = localStorage.getItem('token')
  const seenToken = () => {
    const now = localStorage.getItem('token')
    if (now !== token) {
      token = now
      log(`token ${now}`)
    }
  }
  for (const name of ['setItem', 'removeItem', 'clear']) {
    const original = Storage.prototype[name]
    Storage.prototype[name] = function (...args) {
      const result = original.apply(this, args)
      if (this === localStorage) seenToken()
      return result
    }
  }
  setInterval(seenToken, 20)
  const seen = new WeakSet()
  new MutationObserver(() => {
    for (const el of document.querySelectorAll('.el-message')) {
      if (!seen.has(el)) {
        seen.add(el)
        log(`message ${el.textContent.trim()}`)
      }
    }
  }).observe(document, { childList: true, subtree: true })
}

// Time of the first timeline entry that starts with `prefix` (after `from`).
export function when(timeline, prefix, from = 0) {
  const hit = timeline.find(([t, what]) => t >= from && what.startsWith(prefix))
  return hit ? hit[0] : undefined
}

export async function startHarness() {
  const content = await startContent()
  const browser = await launchBrowser()
  const origin = content.origin

  async function open(options = {}) {
    const { path = '/', token, store, report, api = {}, platform = 'linux', bases, viewport } = options
    const context = await browser.newContext({ viewport: viewport ?? { width: 1366, height: 768 } })
    const page = await context.newPage()
    page.problems = []
    page.on('console', (msg) => {
      if (/Refused to|Content Security Policy/i.test(msg.text())) page.problems.push(`CSP: ${msg.text()}`)
    })
    page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`))
    const seed = {}
    if (token !== undefined) seed.token = token
    if (store !== undefined) seed.store = JSON.stringify(store)
    if (report !== undefined) seed.report = typeof report === 'string' ? report : JSON.stringify(report)
    await context.addInitScript(hostScript, { origin, platform, seed })
    page.api = await mockBackoffice(page, origin, api, bases)
    page.hostCalls = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('__host_calls') || '[]'))
    page.storage = () => page.evaluate(() => ({ ...localStorage }))
    page.timeline = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('__timeline') || '[]'))
    page.messages = () => page.locator('.el-message').allInnerTexts()
    if (path !== null) await page.goto(origin + path)
    return page
  }

  async function close(page) {
    const csp = await page.evaluate(() => window.__CSP__ ?? []).catch(() => [])
    const problems = [...page.problems, ...csp.map((v) => `CSP: ${v}`)]
    await page.context().close()
    if (problems.length) throw new Error(`page problems:\n${problems.join('\n')}`)
  }

  // open, run the body, close (the close fails the test on page problems)
  async function session(options, body) {
    const page = await open(options)
    try {
      await body(page)
    } finally {
      await close(page)
    }
  }

  async function stop() {
    await browser.close().catch(() => {})
    await content.stop()
  }

  return { origin, kind: content.kind, browser, open, close, session, stop }
}

// With a seeded token: wait until the console has its menu.
export async function signIn(page) {
  await page.locator('.console-item[data-name="pos"]').waitFor()
  await page.waitForURL(/#\/pos$/)
}

export async function waitMessage(page, text) {
  await page.locator('.el-message', { hasText: text }).first().waitFor()
}
