// Size and start-up figures of the built web content:
//   node bench/web/run.mjs [runs]      (after: cd web && npm run build)
// Prints the raw and Brotli-compressed size of web/dist, the largest script,
// and the time from navigation to an interactive sign-in form in headless
// Chromium (content served by the content tool when built, see the harness),
// beside its floor in the same run: a blank page with one focused input
// reached by the same navigation, served by orvelin-content-floor (built with
// the host: cmake --build out/build --target orvelin-content-floor).
// ORVELIN_CONTENT_TOOL_BEFORE=<another build of the content tool> adds it to
// the alternation, to compare two builds in one run.
// The sign-in screen's requests go to the demo back-office on loopback when it
// is built (make all), as in a shop: intercepting requests in the browser
// would slow every file of the page, not only those requests, and the floor
// has none to intercept.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:net'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'
import { loadavg, cpus, tmpdir } from 'node:os'
import { BACKOFFICE, startShop } from '../../tests/fullstack/shop.js'
import { startContent, startListening, launchBrowser, mockBackoffice } from '../../web/e2e/harness.js'

const DIST = process.env.ORVELIN_WEB_DIST || fileURLToPath(new URL('../../web/dist', import.meta.url))
const RUNS = Number(process.argv[2] ?? 9)
const FLOOR = process.env.ORVELIN_CONTENT_FLOOR || fileURLToPath(new URL('../../out/build/bench/host/orvelin-content-floor', import.meta.url))
const GOALS = { compressed: 1.0 * 1024 * 1024, script: 500 * 1024, interactive: 300 }

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? files(path) : [path]
  })
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`

function sizes() {
  let raw = 0
  let compressed = 0
  let largest = { path: '', size: 0 }
  const list = files(DIST)
  for (const path of list) {
    const body = readFileSync(path)
    raw += body.length
    compressed += brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
    if (path.endsWith('.js') && body.length > largest.size) largest = { path: relative(DIST, path), size: body.length }
  }
  return { count: list.length, raw, compressed, largest }
}

// Marks the moment the field is on screen, enabled and focused.
function watchForm(selector) {
  const check = () => {
    const input = document.querySelector(selector)
    if (input && !input.disabled && document.activeElement === input && input.getBoundingClientRect().width > 0) {
      window.__interactive = performance.now()
    } else {
      requestAnimationFrame(check)
    }
  }
  requestAnimationFrame(check)
}

function freePort() {
  const server = createServer()
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    const { port } = server.address()
    server.close(() => resolve(port))
  }))
}

// One fresh context per run, the floor and the application in turn.
async function startup() {
  const content = await startContent()
  const earlier = process.env.ORVELIN_CONTENT_TOOL_BEFORE
    ? await startListening(process.env.ORVELIN_CONTENT_TOOL_BEFORE, [String(await freePort())], 'content tool (before)')
    : null
  const floor = existsSync(FLOOR) ? await startListening(FLOOR, [String(await freePort())], 'floor content tool') : null
  const browser = await launchBrowser()
  const dir = mkdtempSync(join(tmpdir(), 'orvelin-bench-'))
  const shop = existsSync(BACKOFFICE) ? await startShop({ dir, origin: content.origin, backoffice: earlier ? ['--allow-origin', earlier.url] : [] }) : null
  const app = { times: [], cpu: [] }
  const blank = { times: [], cpu: [] }
  const old = { times: [], cpu: [] }
  const visit = async (into, origin, selector, mock) => {
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } })
    const page = await context.newPage()
    const cdp = await context.newCDPSession(page)
    await cdp.send('Performance.enable')
    await context.addInitScript(watchForm, selector)
    if (mock && shop) await context.addInitScript((url) => localStorage.setItem('store', JSON.stringify({ url })), shop.bo.url)
    else if (mock) await mockBackoffice(page, origin)
    await page.goto(origin + '/')
    await page.waitForFunction(() => window.__interactive !== undefined)
    into.times.push(await page.evaluate(() => window.__interactive))
    // main-thread CPU time: what the page costs, whatever else the machine runs
    const { metrics } = await cdp.send('Performance.getMetrics')
    into.cpu.push(metrics.find((m) => m.name === 'ThreadTime').value * 1000)
    await context.close()
  }
  try {
    for (let i = 0; i < RUNS; i++) {
      if (floor) await visit(blank, floor.url, 'input', false)
      if (earlier) await visit(old, earlier.url, 'input[placeholder="请输入用户账号"]', true)
      await visit(app, content.origin, 'input[placeholder="请输入用户账号"]', true)
    }
  } finally {
    await browser.close()
    await content.stop()
    await floor?.stop()
    await earlier?.stop()
    await shop?.bo.stop()
    await shop?.printer.stop()
    rmSync(dir, { recursive: true, force: true })
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
  const sum = ({ times, cpu }) =>
    times.length ? { first: times[0], median: median(times), max: Math.max(...times), cpu: median(cpu) } : null
  return { kind: content.kind, app: sum(app), floor: sum(blank), before: sum(old), backoffice: shop ? 'the demo back-office' : 'requests answered by interception (the demo back-office is not built)' }
}

const s = sizes()
console.log(`files:                ${s.count}`)
console.log(`raw size:             ${kb(s.raw)}`)
console.log(`brotli size:          ${kb(s.compressed)}  (goal <= ${kb(GOALS.compressed)})  ${s.compressed <= GOALS.compressed ? 'ok' : 'OVER'}`)
console.log(`largest script:       ${kb(s.largest.size)} ${s.largest.path}  (goal <= ${kb(GOALS.script)})  ${s.largest.size <= GOALS.script ? 'ok' : 'OVER'}`)
const { kind, app: t, floor: f, before: b, backoffice } = await startup()
// start-up time is wall time: on a shared machine read it with the load
console.log(`machine:              ${cpus().length} cores, load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`)
if (f) console.log(`floor (blank page):   median ${f.median.toFixed(0)} ms to a focused input, main-thread CPU ${f.cpu.toFixed(0)} ms`)
else console.log(`floor (blank page):   n/a, no ${FLOOR}`)
if (b) console.log(`before:               median ${b.median.toFixed(0)} ms to the interactive sign-in form, main-thread CPU ${b.cpu.toFixed(0)} ms${f ? `, ratio ${(b.median / f.median).toFixed(2)}` : ''}`)
console.log(`back-office:          ${backoffice}`)
console.log(`main-thread CPU:      median ${t.cpu.toFixed(0)} ms until the form is interactive`)
console.log(`interactive sign-in:  median ${t.median.toFixed(0)} ms, first ${t.first.toFixed(0)} ms, max ${t.max.toFixed(0)} ms over ${RUNS} runs, served by ${kind}  (goal <= ${GOALS.interactive} ms)  ${t.median <= GOALS.interactive ? 'ok' : 'OVER'}`)
if (f) {
  const ratio = t.median / f.median
  console.log(`ratio sign-in / floor (medians): ${ratio.toFixed(2)}  (goal <= 1.50)  ${ratio <= 1.5 ? 'ok' : 'OVER'}`)
}
