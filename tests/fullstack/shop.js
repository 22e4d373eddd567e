// The demo shop for checks that run the built terminal against the real
// devkit servers: the print simulator and the demo back-office that hands the
// terminal that simulator as its print preset, both on free loopback ports.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { startHarness, startListening } from '../../web/e2e/harness.js'

const ROOT = fileURLToPath(new URL('../..', import.meta.url))
const BUILD = process.env.ORVELIN_BUILD || resolve(ROOT, 'out/build')
export const BACKOFFICE = join(BUILD, 'devkit/backoffice/orvelin-backoffice')
export const PRINTER = join(BUILD, 'devkit/printer/orvelin-printer')
export const CAPTCHA = 'ABCD'

function ean13(body) {
  const sum = [...body].reduce((s, d, k) => s + Number(d) * (k % 2 ? 3 : 1), 0)
  return body + ((10 - (sum % 10)) % 10)
}

// Goods barcode of demo goods i: the EAN-13 of "69" and i in 10 digits.
export const goodsCode = (i) => ean13(`69${String(i).padStart(10, '0')}`)

// Demo goods from SP000006 on of one kind by i mod 20 (devkit/README.md):
// 'plain' (6 and up: no specification, unit, batch or serial), 'boxed' (1:
// units 瓶/盒/箱) or 'serial' (3); goods with i mod 97 = 0 have no stock and
// are left out.
const KINDS = { plain: (r) => r >= 6, boxed: (r) => r === 1, serial: (r) => r === 3 }
export function demoGoods(kind) {
  const list = []
  for (let i = 6; i <= 3000; i++) if (i % 97 !== 0 && KINDS[kind](i % 20)) list.push(i)
  return list
}

// Barcode of price line `line` of demo goods i: "68", i in 7 digits, line in 3.
export const priceLineCode = (i, line) => ean13(`68${String(i).padStart(7, '0')}${String(line).padStart(3, '0')}`)

// The print simulator writing into `out`; port 0 takes a free one. Every
// line it logs (one per job) goes to `onLine` with the time it came in.
export async function startPrinter({ out, origin, port = 0, onLine }) {
  const printer = await startListening(PRINTER, [
    '--port', String(port), '--out', out, '--allow-origin', origin
  ], 'print simulator')
  if (onLine) {
    let rest = ''
    printer.child.stdout.on('data', (chunk) => {
      const at = Date.now()
      const lines = (rest + chunk).split('\n')
      rest = lines.pop()
      for (const line of lines) onLine(line, at)
    })
  }
  printer.port = Number(new URL(printer.url).port)
  return printer
}

// The demo back-office with the shop of `dir` (created at the first start),
// handing out `printer` as the print preset; port 0 takes a free one, the
// port of an earlier start makes it the same server again for the terminal.
// `options` are further command-line options (the fault options).
export async function startBackoffice({ dir, origin, printer, port = 0, options = [] }) {
  const bo = await startListening(BACKOFFICE, [
    '--port', String(port), '--db', join(dir, 'shop.sqlite'), '--allow-origin', origin,
    '--captcha-fixed', CAPTCHA, '--printer', printer, ...options
  ], 'demo back-office')
  bo.port = Number(new URL(bo.url).port)
  return bo
}

/**
 * Both servers with a fresh shop in `dir`; `printer` as for startPrinter.
 * Resolves { printer, bo }; each has url and stop().
 */
export async function startShop({ dir, origin, printer: options = {}, backoffice = [] }) {
  for (const file of [BACKOFFICE, PRINTER]) {
    if (!existsSync(file)) throw new Error(`${file} is not built (make all)`)
  }
  const printer = await startPrinter({ out: join(dir, 'prints'), origin, ...options })
  try {
    const bo = await startBackoffice({ dir, origin, printer: printer.url, options: backoffice })
    return { printer, bo }
  } catch (error) {
    await printer.stop()
    throw error
  }
}

/**
 * A fresh shop in a new temporary folder named after `name`, the browser
 * harness, and a page of the terminal whose back-office address is the shop's
 * and whose requests all reach it (nothing mocked), not yet at any address.
 * On Windows the terminal prints (elsewhere the receipt comes back as a
 * document), so each receipt lands in the simulator's folder.
 * Resolves { dir, h, printer, bo, page }; closeShop ends them.
 */
export async function openShop(name) {
  const dir = mkdtempSync(join(tmpdir(), `orvelin-${name}-`))
  const h = await startHarness()
  // the back-office hands the terminal this simulator as its print preset
  const { printer, bo } = await startShop({ dir, origin: h.origin })
  const page = await h.open({ path: null, store: { url: bo.url }, bases: [], platform: 'windows' })
  return { dir, h, printer, bo, page }
}

// Ends what openShop started (the servers as they are now) and removes the folder.
export async function closeShop({ dir, h, printer, bo, page }) {
  if (page) await page.context().close().catch(() => {})
  await h?.stop()
  await bo?.stop()
  await printer?.stop()
  if (dir) rmSync(dir, { recursive: true, force: true })
}

// Signs in at the login screen as the demo cashier would.
export async function signInDemo(page, wait = {}) {
  await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/png'), null, wait)
  await page.getByPlaceholder('请输入用户账号').fill('demo')
  await page.getByPlaceholder('请输入用户密码').fill('demo123')
  await page.getByPlaceholder('请输入验证码').fill(CAPTCHA.toLowerCase())
  await page.getByRole('button', { name: '安全登录' }).click()
  await page.waitForURL(/#\/pos$/, wait)
  await page.locator('.console-item[data-name="pos"]').waitFor(wait)
}

// Money rounded to cents, halves away from zero.
export const cents = (value) => Math.sign(value) * Math.round(Math.abs(value) * 100 + 1e-9) / 100

// Collects into `problems` what the page should never do: console errors, CSP
// reports, page errors, failed requests and HTTP errors.
export function watch(page, problems) {
  page.on('console', (msg) => {
    if (msg.type() === 'error' || /Refused to|Content Security Policy/i.test(msg.text())) {
      problems.push(`console ${msg.type()}: ${msg.text()}`)
    }
  })
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('requestfailed', (req) => problems.push(`failed: ${req.method()} ${req.url()} ${req.failure()?.errorText}`))
  page.on('response', (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.request().method()} ${res.url()}`)
  })
}

// What `watch` collected, with the CSP violations the page recorded.
export async function seenProblems(page, problems) {
  const csp = await page.evaluate(() => window.__CSP__ ?? []).catch(() => [])
  return [...problems, ...csp.map((v) => `CSP: ${v}`)]
}

// Answers the confirmation box that shows `text`.
export async function answer(page, text, button, wait = { timeout: 30000 }) {
  const box = page.locator('.el-message-box', { hasText: text })
  await box.waitFor(wait)
  await box.locator('button', { hasText: button }).click()
  await box.waitFor({ state: 'detached', ...wait })
}

// A reader of the receipts the simulator writes into `out`: each call gives
// the files written since the last one, in the order printed.
export function receiptReader(out) {
  const seen = new Set()
  return () => {
    if (!existsSync(out)) return []
    const files = readdirSync(out).filter((f) => f.endsWith('.txt') && !seen.has(f)).sort()
    for (const file of files) seen.add(file)
    return files.map((file) => readFileSync(join(out, file), 'utf8'))
  }
}

// The back-office at `url` read from the test with a cashier's token:
// envelope() gives the whole answer, api() the info of a successful one.
export function backofficeReader(url, token) {
  async function envelope(path, query = {}) {
    const q = new URLSearchParams()
    for (const [k, v] of Object.entries(query)) q.append(k, v)
    const headers = token ? { Authorization: `Bearer ${token}` } : {}
    const res = await fetch(`${url}/api/${path}?${q}`, { headers })
    assert.equal(res.status, 200, path)
    return res.json()
  }
  async function api(path, query = {}) {
    const body = await envelope(path, query)
    assert.equal(body.state, 'success', `${path}: ${body.message}`)
    return body.info
  }
  return { envelope, api }
}

// Steps of a journey on one page, each a test: a step is skipped when an
// earlier one failed, and fails on the page problems it saw (`problems()`
// gives them, `clear()` forgets them) unless `expected` (patterns, an option
// of the step) lists them as brought about on purpose.
export function journey({ problems, clear, timeout }) {
  let failed = null
  return function step(name, body, options = {}) {
    const { expected = [], ...testOptions } = { timeout, ...options }
    const unexpected = async () => (await problems()).filter((p) => !expected.some((e) => e.test(p)))
    test(name, testOptions, async (t) => {
      if (failed) return t.skip(`after the failed step "${failed}"`)
      try {
        await body(t)
        const left = await unexpected()
        if (left.length) assert.fail(`page problems:\n${left.join('\n')}`)
        clear()
      } catch (error) {
        failed = name
        const left = await unexpected()
        if (left.length && !/^page problems/.test(error.message)) error.message += `\npage problems:\n${left.join('\n')}`
        clear()
        throw error
      }
    })
  }
}
