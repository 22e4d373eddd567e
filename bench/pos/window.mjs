// The cashier screen's figures in the real window (orvelin-testhost, driven
// through WebKitWebDriver as the window tests do) beside headless Chromium,
// in one run:
//   scan → row at 1, 100 and 300 rows (dom+layout and next frame), keys sent
//   through WebDriver in the window, through Playwright in Chromium;
//   Enter → the pending line of a scan whose goods lookup is held back (a
//   stalled back-office), at 1 and 300 rows;
//   the 1,000-row recompute of bench/pos/recompute.mjs, run inside each page;
//   the window again with the journal kept in memory (ORVELIN_JOURNAL=memory:
//   the page writes as ever, the host touches no disk), for scan → row with
//   and without the journal's disk writes;
//   journal.write as the page sees it (invoke to resolved) at 1, 100 and 300
//   rows of the sale the page itself wrote, beside the page's JSON.stringify
//   of that value.
// Run by bench/pos/window.sh (virtual display). Prints figures only.
import { createServer } from 'node:http'
import { fileURLToPath } from 'node:url'
import { setTimeout as sleep } from 'node:timers/promises'
import { createRequire } from 'node:module'
import { Host, ORIGIN } from '../../tests/window/harness.mjs'
import { defaultApi, launchBrowser, startContent, TOKEN } from '../../web/e2e/harness.js'
import { catalogue, posApi, startPos } from '../../web/e2e/pos-support.js'
import { fastBackoffice, holdScans, scanCode, stats } from './fast.mjs'
import { installProbe, scanSeries, SAMPLES, SERIES } from './screen.mjs'
import { originPortFree } from '../host/port.mjs'

const ENTER = '\uE007'
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// The back-office over real HTTP on loopback: the window has no request
// interception. Scans are answered inside the page later on (fastBackoffice),
// as in Chromium.
async function startBackoffice(list) {
  const table = { ...defaultApi(), ...posApi(list) }
  const cors = {
    'Access-Control-Allow-Origin': ORIGIN,
    'Access-Control-Allow-Credentials': 'true',
    'Access-Control-Allow-Headers': 'authorization, content-type',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS'
  }
  const server = createServer((req, res) => {
    req.resume()
    const url = new URL(req.url, 'http://backoffice')
    if (req.method === 'OPTIONS') return res.writeHead(204, cors).end()
    const handler = table[url.pathname.replace(/^\/api\//, '')]
    if (!handler) return res.writeHead(404, cors).end('not mocked')
    res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
    res.end(JSON.stringify(handler({ query: url.search.slice(1) })))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { url: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((r) => server.close(r)) }
}

async function until(what, probe, ms = 60000) {
  const end = Date.now() + ms
  for (;;) {
    if (await probe()) return
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(50)
  }
}

const rowCount = (host) => host.execute("return document.querySelectorAll('.row-card').length")

// One series of scans in the window, as scanSeries does in Chromium (SERIES
// of screen.mjs): at each number of rows in `targets`, SAMPLES scans.
async function windowScans(host, list, backoffice, { label, hold }, targets) {
  await host.execute(
    "localStorage.setItem('token', arguments[0]); localStorage.setItem('store', arguments[1]); location.hash = '#/pos'; location.reload()",
    TOKEN, JSON.stringify({ url: backoffice.url }))
  await until('the cashier screen', () => host.execute("return !!document.querySelector('.goods-card')").catch(() => false))
    .catch(async (error) => {
      const where = await host.execute('return location.href + " " + document.body.innerText.slice(0, 300)').catch((e) => e.message)
      throw new Error(`${error.message} (at ${where}; host said: ${host.lines.slice(-10).map((l) => l.line).join(' | ')})`)
    })
  await host.execute(`(${fastBackoffice})(arguments[0])`, list)
  if (hold) await host.execute(`(${holdScans})()`)
  await host.execute(`(${installProbe})()`)
  const found = await host.wd.send('POST', '/element', { using: 'css selector', value: '.pos-goods__search input.el-input__inner' })
  const type = (text) => host.wd.send('POST', `/element/${found[ELEMENT]}/value`, { text })
  // a held reply is let through, and its row awaited
  const answered = async (count) => {
    if (hold) await host.execute('window.__release()')
    await until(`row ${count}`, async () => (await rowCount(host)) === count)
  }
  const results = {}
  let rows = 0
  for (const target of targets) {
    // ring up to one row short of the target, then sample scans
    while (rows < target - 1) {
      await type(scanCode(rows) + ENTER)
      rows += 1
      await answered(rows)
    }
    const dom = []
    const frame = []
    for (let i = 0; i < SAMPLES; i++) {
      await type(scanCode(rows))
      if (hold) await host.execute("window.__arm('.pos-sale__rows', () => document.querySelector('.pos-pending') !== null)")
      else await host.execute("window.__arm('.pos-sale__rows', () => document.querySelectorAll('.row-card').length === arguments[0])", rows + 1)
      await type(ENTER)
      const result = await host.executeAsync('window.__pending.then(arguments[arguments.length - 1])')
      rows += 1
      if (hold) await answered(rows)
      dom.push(result.dom)
      frame.push(result.frame)
    }
    // the next series goes on from here (its first scans land a few rows later)
    results[target] = { dom, frame }
    stats(`window: ${label}, ${target} rows: dom+layout`, dom)
    stats(`window: ${label}, ${target} rows: next frame`, frame)
  }
  return results
}

// journal.write from the page, timed from the call to its promise resolved,
// with values cut from the sale the page has written (its own entry, read
// back): the first 1, 100 and 300 rows. Written under a scope of its own.
const JOURNAL_ROWS = [1, 100, 300]
const JOURNAL_WRITES = 30
async function journalWrites(host, backoffice) {
  const figures = await host.executeAsync(`
    const done = arguments[arguments.length - 1]
    const [server, counts, times] = arguments
    const { invoke } = window.__HOST_INTERNALS__
    ;(async () => {
      const kept = await invoke('journal.read', { server, user: '1', name: 'sale' })
      const sale = JSON.parse(kept.value)
      const out = []
      for (const rows of counts) {
        const value = { ...sale, rows: sale.rows.slice(0, rows) }
        const write = []
        const text = []
        let bytes = 0
        for (let i = 0; i < times; i++) {
          const start = performance.now()
          const json = JSON.stringify(value)
          const sent = performance.now()
          await invoke('journal.write', { server: 'bench', user: 'page', name: 'sale', value: json })
          write.push(performance.now() - sent)
          text.push(sent - start)
          bytes = json.length
        }
        out.push({ rows: value.rows.length, bytes, write, text })
      }
      return out
    })().then(done, (error) => done({ error: String(error) }))`, backoffice.url, JOURNAL_ROWS, JOURNAL_WRITES)
  if (figures.error) throw new Error(`journal writes: ${figures.error}`)
  for (const { rows, bytes, write, text } of figures) {
    const size = `${rows} rows, ${Math.round(bytes / 1024)} KiB`
    stats(`window: journal.write, ${size}`, write)
    stats(`window: JSON.stringify of it, ${size}`, text)
  }
  return figures
}

// The recompute module as one script for a page, bundled by the esbuild that
// comes with Vite.
async function recomputeScript() {
  const { build } = createRequire(new URL('../../web/package.json', import.meta.url))('esbuild')
  const entry = fileURLToPath(new URL('./recompute-work.js', import.meta.url))
  const out = await build({ entryPoints: [entry], bundle: true, write: false, format: 'iife', globalName: 'RecomputeWork', logLevel: 'silent' })
  return out.outputFiles[0].text + ';window.__recomputeFigures = RecomputeWork.recomputeFigures;'
}

const list = catalogue(700)
const script = await recomputeScript()
const printFigures = (where, figures) => {
  for (const [label, times] of figures) stats(`${where}: ${label}`, times)
}

// another window on this machine may take the port between the check and the start
async function startWindow(env) {
  for (let attempt = 1; ; ++attempt) {
    await originPortFree()
    const host = await Host.start({ env }).catch((error) => {
      if (attempt < 10 && /Address already in use/.test(error.message)) return null
      throw error
    })
    if (host) return host
  }
}
const ROWS = [1, 100, 300]
const PENDING_ROWS = [1, 300]

console.log(`real window (orvelin-testhost under the virtual display), the journal on the disk:`)
const backoffice = await startBackoffice(list)
let windowResults
let windowPending
let memoryResults
try {
  const host = await startWindow()
  try {
    windowResults = await windowScans(host, list, backoffice, SERIES.row, ROWS)
    windowPending = await windowScans(host, list, backoffice, SERIES.pending, PENDING_ROWS)
    await journalWrites(host, backoffice)
    await host.execute(script)
    printFigures('window', await host.execute('return window.__recomputeFigures()'))
  } finally {
    await host.stop()
  }
  console.log(`real window, the journal in memory (ORVELIN_JOURNAL=memory):`)
  const memory = await startWindow({ ORVELIN_JOURNAL: 'memory' })
  try {
    memoryResults = await windowScans(memory, list, backoffice, { ...SERIES.row, label: `${SERIES.row.label}, journal in memory` }, ROWS)
  } finally {
    await memory.stop()
  }
} finally {
  await backoffice.stop()
}

console.log(`headless Chromium (content tool):`)
const pos = await startPos({ list })
const chromium = {}
const chromiumPending = {}
const fast = { fn: fastBackoffice, arg: list }
try {
  for (const rows of ROWS) chromium[rows] = await scanSeries(pos, rows - 1, fast)
  for (const rows of PENDING_ROWS) chromiumPending[rows] = await scanSeries(pos, rows - 1, fast, SERIES.pending)
} finally {
  await pos.stop()
}
const content = await startContent()
const browser = await launchBrowser()
try {
  const page = await browser.newPage()
  await page.goto(content.origin + '/')
  await page.addScriptTag({ content: script }).catch(async () => page.evaluate(script))
  printFigures('chromium', await page.evaluate(() => window.__recomputeFigures()))
} finally {
  await browser.close()
  await content.stop()
}

console.log('side by side (p95, ms; goals for the window: scan → row dom+layout <= 16 ms at 300 rows, Enter → pending line on screen <= 16 ms):')
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(0.95 * values.length))]
const sideBySide = (label, rows, w, c) => {
  const cell = (values) => p95(values).toFixed(1).padStart(6)
  console.log(`  ${label} ~${String(rows).padEnd(3)} rows  dom+layout  window ${cell(w.dom)}  chromium ${cell(c.dom)}` +
    `   next frame  window ${cell(w.frame)}  chromium ${cell(c.frame)}`)
}
for (const rows of ROWS) sideBySide(SERIES.row.label.padEnd(20), rows, windowResults[rows], chromium[rows])
for (const rows of ROWS) sideBySide(`${SERIES.row.label} (journal in memory)`.padEnd(20), rows, memoryResults[rows], chromium[rows])
for (const rows of PENDING_ROWS) sideBySide(SERIES.pending.label.padEnd(20), rows, windowPending[rows], chromiumPending[rows])
