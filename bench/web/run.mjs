// Size and start-up figures of the built web content:
//   node bench/web/run.mjs [runs]      (after: cd web && npm run build)
// Prints the raw and Brotli-compressed size of web/dist, the largest script,
// and the time from navigation to an interactive sign-in form in headless
// Chromium (content served by the content tool when built, see the harness).
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'
import { loadavg, cpus } from 'node:os'
import { startContent, launchBrowser, mockBackoffice } from '../../web/e2e/harness.js'

const DIST = process.env.ORVELIN_WEB_DIST || fileURLToPath(new URL('../../web/dist', import.meta.url))
const RUNS = Number(process.argv[2] ?? 9)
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

// Marks the moment the account field is on screen, enabled and focused.
function watchForm() {
  const check = () => {
    const input = document.querySelector('input[placeholder="请输入用户账号"]')
    if (input && !input.disabled && document.activeElement === input && input.getBoundingClientRect().width > 0) {
      window.__interactive = performance.now()
    } else {
      requestAnimationFrame(check)
    }
  }
  requestAnimationFrame(check)
}

async function startup() {
  const content = await startContent()
  const browser = await launchBrowser()
  const times = []
  const cpu = []
  try {
    for (let i = 0; i < RUNS; i++) {
      const context = await browser.newContext({ viewport: { width: 1366, height: 768 } })
      const page = await context.newPage()
      const cdp = await context.newCDPSession(page)
      await cdp.send('Performance.enable')
      await context.addInitScript(watchForm)
      await mockBackoffice(page, content.origin)
      await page.goto(content.origin + '/')
      await page.waitForFunction(() => window.__interactive !== undefined)
      times.push(await page.evaluate(() => window.__interactive))
      // main-thread CPU time: what the page costs, whatever else the machine runs
      const { metrics } = await cdp.send('Performance.getMetrics')
      cpu.push(metrics.find((m) => m.name === 'ThreadTime').value * 1000)
      await context.close()
    }
  } finally {
    await browser.close()
    await content.stop()
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
  return { kind: content.kind, first: times[0], median: median(times), max: Math.max(...times), cpu: median(cpu) }
}

const s = sizes()
console.log(`files:                ${s.count}`)
console.log(`raw size:             ${kb(s.raw)}`)
console.log(`brotli size:          ${kb(s.compressed)}  (goal <= ${kb(GOALS.compressed)})  ${s.compressed <= GOALS.compressed ? 'ok' : 'OVER'}`)
console.log(`largest script:       ${kb(s.largest.size)} ${s.largest.path}  (goal <= ${kb(GOALS.script)})  ${s.largest.size <= GOALS.script ? 'ok' : 'OVER'}`)
const t = await startup()
// start-up time is wall time: on a shared machine read it with the load
console.log(`machine:              ${cpus().length} cores, load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`)
console.log(`main-thread CPU:      median ${t.cpu.toFixed(0)} ms until the form is interactive`)
console.log(`interactive sign-in:  median ${t.median.toFixed(0)} ms, first ${t.first.toFixed(0)} ms, max ${t.max.toFixed(0)} ms over ${RUNS} runs, served by ${t.kind}  (goal <= ${GOALS.interactive} ms)  ${t.median <= GOALS.interactive ? 'ok' : 'OVER'}`)
