// A day at the counter in the real window: N sales (first argument, 1,000 by
// default) rung up in orvelin-testhost against the demo back-office and the
// print simulator, driven through WebKitWebDriver by keys as a cashier with a
// scanner would (5 ms a key). Each sale: 1–8 rows (plain goods, a row scanned
// again to count it up, a serial number now and then); a customer in every
// tenth, paid with the customer's balance and the rest in cash; one sale in
// twenty held and taken up again; the others paid in cash, cash and WeChat
// Pay, or Alipay alone. The receipt prints by itself and its viewer window is
// closed again; every fifth sale F8 prints it once more.
// Every BLOCK sales it prints the memory of the window and each engine
// process, scan → row, F5 → settlement dialog and F8 → print job figures of
// that block and what is alive (windows, dialog containers, bus handlers); at
// the end the figures of the first block against the last, and what the
// back-office and the simulator hold. Every PAUSE sales (20 by default) the
// cashier pauses between two customers, long enough for the host's quiet
// moment; RENEW= sets the renewal budget (150 MB by default, 0 never), and
// the renewals are counted with the sale after which each came.
// Prints figures; asserts nothing.
// Run by bench/host/day.sh (virtual display).
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, closeWindow, removeTree, until } from '../../tests/window/harness.mjs'
import { backofficeReader, cents, demoGoods, goodsCode, startShop } from '../../tests/fullstack/shop.js'
import { KEY, STEP, cashier, rowDone } from './cashier.mjs'
import { originPortFree } from './port.mjs'
import { formatPss, measure, privateParts, threadCount } from './pss.mjs'
import { hostPrivate, mainWebProcess, renewal, swaps } from './renewals.mjs'

const N = Number(process.argv[2] ?? 1000)
if (!Number.isInteger(N) || N < 10) throw new Error(`the number of sales must be a whole number from 10 on, not ${process.argv[2]}`)
const BLOCK = Math.min(Number(process.env.BLOCK ?? 100), N)
const PAUSE = Number(process.env.PAUSE ?? 20)
if (!Number.isInteger(PAUSE) || PAUSE < 1) throw new Error(`PAUSE must be a whole number of sales from 1 on, not ${process.env.PAUSE}`)

// --- the plan of the day -------------------------------------------------------

// Plain goods in stock, and serial goods whose odd serials from -03 on lie in
// the cashier's warehouse.
const PLAIN = demoGoods('plain')
const serials = demoGoods('serial').flatMap((i) => ['03', '05', '07'].map((s) => ({ goods: i, code: `SN${String(i).padStart(6, '0')}-${s}` })))

// A fixed pseudo-random sequence, so that every run plays the same day.
function random(seed) {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
const draw = random(20261215)
let nextSerial = 0

// Sale k (from 1): rows as { code, goods, scans }, its customer, how it is paid.
function plan(k) {
  const count = 1 + Math.floor(draw() * 8)
  const rows = []
  const used = new Set()
  if (k % 5 === 0 && nextSerial < serials.length) {
    const { goods, code } = serials[nextSerial++]
    rows.push({ code, goods, scans: 1 })
    used.add(goods)
  }
  while (rows.length < count) {
    const goods = PLAIN[Math.floor(draw() * PLAIN.length)]
    if (used.has(goods)) continue
    used.add(goods)
    rows.push({ code: goodsCode(goods), goods, scans: draw() < 0.25 ? 2 : 1 })
  }
  const customer = k % 10 === 0 ? `KH${String(5 + (k / 10) % 56).padStart(4, '0')}` : null
  const pay = customer ? 'balance' : ['cash', 'wechat', 'alipay'][k % 3]
  return { rows, customer, pay, hold: k % 20 === 7, reprint: k % 5 === 2 }
}

// Payment codes the payment simulator pays at the first status query.
const walletCode = (type, k) => type === 'wechat' ? `13${String(k).padStart(15, '0')}1` : `28${String(k).padStart(16, '0')}1`

// --- figures -----------------------------------------------------------------

const sorted = (v) => [...v].sort((a, b) => a - b)
const quantile = (v, q) => v.length ? sorted(v)[Math.min(v.length - 1, Math.floor(q * v.length))] : NaN
const ms = (x) => Number.isFinite(x) ? x.toFixed(1) : '-'

// --- the cashier ---------------------------------------------------------------

let host
const jobs = []          // times (Date.now) of the simulator's job lines
const refused = []       // job lines the simulator refused
const { js, wait, actions, press, scanner, click, timed } = cashier

// The driver sends the next key once the page has taken the one before, so a
// code's keys over their count is what the screen spends on a typed key.
async function ringUp(rows, block) {
  await click('.pos-goods__search input.el-input__inner')
  for (const [n, row] of rows.entries()) {
    for (let s = 1; s <= row.scans; s++) {
      const typing = async () => {
        const sent = performance.now()
        await scanner(row.code)
        block.key.push((performance.now() - sent) / (row.code.length + 1))
      }
      // the probe ends once the row shows the scan
      block.scan.push(await timed('Enter', rowDone(n + 1, s), typing))
    }
  }
}

async function attach(number) {
  await press('F4')
  await wait('the customer box', "return !!document.activeElement?.closest('#customer input')")
  await press(...number, 'Enter')
  await wait(`customer ${number}`, "return !document.querySelector('#customer') && document.querySelector('.pos-customer').textContent.trim() !== 'F4 客户'")
}

async function holdAndTakeUp(rows) {
  await press('F9')
  await wait('the sale held', "return document.querySelectorAll('.row-card').length === 0")
  await press('F10')
  await wait('the sale taken up', "return document.querySelectorAll('.row-card').length === arguments[0] && !document.querySelector('.pos-pending')", rows)
}

const due = () => js("return Number(/应收金额：(-?[\\d.]+)/.exec(document.querySelector('#settle .tender__due').textContent)[1])")

// Waits for the box that says `text` and answers it with Enter (the focus is
// on its confirming button).
async function confirmBox(text) {
  await wait(`the box "${text}"`, "return [...document.querySelectorAll('.el-message-box__message')].some((m) => m.textContent.trim() === arguments[0])", text)
  await press('Enter')
  await wait('the box to go', "return !document.querySelector('.el-message-box__message')")
}

// The tendered amount (preset to what is due when `amount` is absent), F5, and
// the confirmation answered.
async function cash(amount) {
  const owed = await due()
  if (amount !== undefined) {
    await actions([{ type: 'keyDown', value: KEY.Control }, { type: 'keyDown', value: 'a' }, { type: 'keyUp', value: 'a' }, { type: 'keyUp', value: KEY.Control }])
    await press(...String(amount))
  }
  const given = amount ?? owed
  await press('F5')
  await confirmBox(`收款 ${given} 元，找零 ${cents(Math.max(0, given - owed))} 元。`)
}

async function wallet(type, k) {
  await click(`#settle #tab-${type}`)
  await wait('the tendered amount', "return !!document.activeElement?.closest('#settle .tender__input')")
  await press('F5')
  await wait('the scan-to-pay box', "return !!document.activeElement?.closest('.scan-pay__code')")
  await scanner(walletCode(type, k))
}

async function pay(k, kind) {
  if (kind === 'cash') return cash()
  if (kind === 'alipay') return wallet('alipay', k)
  const owed = await due()
  if (kind === 'wechat') {
    const part = Math.floor(owed / 2)
    if (part < 1) return wallet('wechat', k)
    await cash(part)
    const rest = cents(owed - part)
    await until('the rest due', () => due().then((left) => left === rest, () => false), STEP)
    return wallet('wechat', k)
  }
  // the customer's balance, the rest in cash
  const card = '#settle .settle-card--click:nth-child(2)'
  const title = await js(`return document.querySelector(arguments[0]).textContent`, card)
  if (!title.includes('客户余额')) throw new Error('no balance card')
  // the demo customers come round again after 560 sales, their balance spent
  if (/客户余额（0(\.0+)?）/.test(title)) return cash()
  await click(card)
  await wait('the balance applied', `return !!document.querySelector(arguments[0] + '.is-applied')`, card)
  if ((await due()) > 0) return cash()
  return press('F5')
}

// A print job at the simulator after `count` jobs; its viewer window closed.
async function printed(count) {
  await until(`print job ${count + 1}`, () => jobs.length > count, STEP)
  const windows = await until('the receipt viewer', () => { const w = host.xWindows(); return w.length > 1 && w }, STEP)
  closeWindow(windows[windows.length - 1])
  await until('the viewer to close', () => host.xWindows().length === 1, STEP)
  return jobs[count]
}

// What the day sold: base units by goods, sales saved, receipts asked again;
// the sale being rung up, for the message of a failure.
const sold = new Map()
let documents = 0
let reprints = 0
let current = null

async function sale(k, block) {
  const p = current = plan(k)
  let mark = performance.now()
  // where the block's time goes, for reading its length
  const spent = (name) => {
    const now = performance.now()
    block.spent[name] = (block.spent[name] ?? 0) + now - mark
    mark = now
  }
  if (p.customer) await attach(p.customer)
  await ringUp(p.rows, block)
  if (p.hold) await holdAndTakeUp(p.rows.length)
  spent('ringing up')
  block.f5.push(await timed('F5', "() => !!document.activeElement?.closest('#settle .tender__input')", () => press('F5')))
  const before = jobs.length
  await pay(k, p.pay)
  await wait('收银完成', "return !!document.querySelector('#settle .settle-done')")
  spent('settling')
  documents += 1
  for (const row of p.rows) sold.set(row.goods, (sold.get(row.goods) ?? 0) + row.scans)
  await printed(before)
  if (p.reprint) {
    const sent = Date.now()
    await press('F8')
    block.f8.push((await printed(before + 1)) - sent)
    reprints += 1
  }
  await press('Escape')
  await wait('a new, empty sale', "return !document.querySelector('#settle') && document.querySelectorAll('.row-card').length === 0")
  spent('receipts')
}

const ALIVE = `return {
  vnodes: document.querySelectorAll('.vnode').length,
  bus: document.getElementById('app').__vue_app__.config.globalProperties.$bus.size(),
  errors: window.__dayErrors.length
}`

// Page errors of the pages before a renewal, and the last count read in the
// page shown now.
const pageErrors = { before: 0, seen: 0 }
const watchErrors = () => js(`window.__dayErrors = []
    addEventListener('error', (e) => window.__dayErrors.push(String(e.message)))
    addEventListener('unhandledrejection', (e) => window.__dayErrors.push(String(e.reason)))`)
cashier.onNewPage = async () => {
  pageErrors.before += pageErrors.seen
  pageErrors.seen = 0
  await watchErrors()
}
const renewedAfter = []  // the sale after which each swap came, and whether in a pause

async function blockFigures(k, block) {
  await sleep(2000)
  const pss = measure(host.proc.pid)
  const ui = privateParts(host.proc.pid)
  const web = mainWebProcess(host)
  const alive = await js(ALIVE)
  pageErrors.seen = alive.errors
  alive.errors += pageErrors.before
  const windows = host.xWindows().length
  const errors = host.lines.filter((l) => /^CONSOLE .*ERROR/.test(l.line)).length
  const figures = {
    k, pss, ui, windows, ...alive, consoleErrors: errors, webPrivate: hostPrivate(web), renewals: swaps(host).length,
    scan: { p50: quantile(block.scan, 0.5), p95: quantile(block.scan, 0.95) },
    key: { p50: quantile(block.key, 0.5), p95: quantile(block.key, 0.95) },
    f5: { p50: quantile(block.f5, 0.5), p95: quantile(block.f5, 0.95) },
    f8: { p50: quantile(block.f8, 0.5) },
    seconds: (performance.now() - block.started) / 1000
  }
  console.log(`# after sale ${k} (${figures.seconds.toFixed(0)} s for the block): PSS ${formatPss(pss)}; script heap: not reported by the engine`)
  console.log(`  window process: private ${ui.private.toFixed(1)} MB (anonymous ${ui.anonymous.toFixed(1)}, [heap] ${ui.heap.toFixed(1)}), ${threadCount(host.proc.pid)} threads, pid ${host.proc.pid}`)
  console.log(`  the window's web process ${web}: private ${figures.webPrivate.toFixed(0)} MB; renewals so far ${figures.renewals}`)
  console.log(`  a typed key (5 ms pause included) p50 ${ms(figures.key.p50)} p95 ${ms(figures.key.p95)} ms; ` +
              `scan → row p50 ${ms(figures.scan.p50)} p95 ${ms(figures.scan.p95)} ms (${block.scan.length} scans); ` +
              `F5 → settlement dialog p50 ${ms(figures.f5.p50)} p95 ${ms(figures.f5.p95)} ms; F8 → job median ${ms(figures.f8.p50)} ms (${block.f8.length})`)
  console.log(`  seconds a sale: ${Object.entries(block.spent).map(([name, t]) => `${name} ${(t / 1000 / block.sales).toFixed(2)}`).join(', ')}`)
  console.log(`  alive: ${windows} window(s), ${alive.vnodes} dialog container(s) (.vnode), ${alive.bus} bus handler(s); ` +
              `page errors ${alive.errors}, console errors ${errors}`)
  return figures
}

// --- the day -----------------------------------------------------------------

const dir = mkdtempSync(join(tmpdir(), 'orvelin-day-'))
const shop = await startShop({
  dir, origin: ORIGIN,
  printer: {
    onLine: (line, at) => {
      if (/^document name=.* entries=\d+$/.test(line)) jobs.push(at)
      else if (/^\w+ name=/.test(line)) refused.push(line)
    }
  }
})
const blocks = []
try {
  await originPortFree()
  host = cashier.host = await Host.start({ env: { ORVELIN_ENGINE: renewal.words } })
  await cashier.signIn(shop.bo.url)
  await watchErrors()
  const signedIn = hostPrivate(mainWebProcess(host))
  const reader = backofficeReader(shop.bo.url, await js("return localStorage.getItem('token')"))
  const stockOf = async () => {
    const map = new Map()
    for (let p = 1; ; p++) {
      const { data, total } = await reader.api('stock/record', { warehouse: 1, page: p, size: 1000 })
      for (const row of data) map.set(row.number, (map.get(row.number) ?? 0) + Number(row.nums))
      if (!data.length || map.size >= total) return map
    }
  }
  const stockBefore = await stockOf()
  console.log(`a day of ${N} sales in the real window, figures every ${BLOCK}; ${renewal.describe()}; ` +
              `a pause of ${renewal.pauseSeconds} s every ${PAUSE} sales (longer while a renewal is under way)`)
  console.log(`at the cashier screen: web process private ${signedIn.toFixed(0)} MB`)

  const newBlock = () => ({ scan: [], key: [], f5: [], f8: [], spent: {}, sales: 0, started: performance.now() })
  let block = newBlock()
  for (let k = 1; k <= N; k++) {
    try {
      await sale(k, block)
      block.sales += 1
    } catch (error) {
      const where = await js("return location.hash + ' | ' + document.body.innerText.slice(0, 400).replace(/\\s+/g, ' ')").catch((e) => e.message)
      error.message = `sale ${k} (${JSON.stringify(current)}): ${error.message}\n  screen: ${where}\n  host: ${host.lines.slice(-8).map((l) => l.line).join(' | ')}`
      throw error
    }
    for (let n = renewedAfter.length; n < swaps(host).length; n++) {
      renewedAfter.push({ k, paused: false })
      console.log(`  renewed between two steps of sale ${k} (no pause)`)
    }
    if (k % PAUSE === 0 && k < N) {
      pageErrors.seen = await js('return window.__dayErrors.length')
      const mark = performance.now()
      for (const swap of await cashier.pause()) {
        renewedAfter.push({ k, paused: true })
        console.log(`  renewed in the pause after sale ${k}: web process ${swap.old} -> ${swap.pid}, ${swap.seconds.toFixed(1)} s from its start`)
      }
      block.spent.pauses = (block.spent.pauses ?? 0) + performance.now() - mark
    }
    if (k % BLOCK === 0 || k === N) {
      blocks.push(await blockFigures(k, block))
      block = newBlock()
    }
  }

  // --- what the day left behind ---------------------------------------------
  const list = []
  for (let p = 1; ; p++) {
    const { data, total } = await reader.api('retail/list', { page: p, size: 1000 })
    list.push(...data)
    if (!data.length || list.length >= total) break
  }
  const after = await stockOf()
  const moved = [...after].filter(([number, nums]) => cents(stockBefore.get(number) - nums) !== 0)
  const expected = new Map([...sold].map(([i, n]) => [`SP${String(i).padStart(6, '0')}`, n]))
  const stockRight = moved.length === expected.size && moved.every(([number, nums]) => cents(stockBefore.get(number) - nums) === expected.get(number))
  await sleep(1000)
  console.log(`\nthe back-office holds ${list.length} documents (${new Set(list.map((d) => d.number)).size} numbers, ` +
              `${list.filter((d) => d.state === '已审核').length} examined) for ${documents} sales`)
  console.log(`the simulator answered ${jobs.length} receipt jobs: ${documents} automatic and ${reprints} by F8; ${refused.length} other job lines`)
  console.log(`stock: ${moved.length} goods moved, ${stockRight ? 'each by exactly what was sold' : 'NOT as sold'}`)
  const last = blocks[blocks.length - 1]
  console.log(`page errors: ${last.errors}; console errors (failed requests included): ${last.consoleErrors}`)

  const first = blocks[0]
  const ratio = (a, b) => (a / b).toFixed(2)
  const paused = renewedAfter.filter((r) => r.paused)
  console.log(`renewals: ${swaps(host).length}, ${paused.length} in a pause, ${swaps(host).length - paused.length} between two steps` +
              `${renewedAfter.length ? ` (after sales ${renewedAfter.map((r) => r.paused ? r.k : `${r.k} without a pause`).join(', ')})` : ''}`)
  const highest = blocks.reduce((a, b) => (b.pss.total > a.pss.total ? b : a))
  console.log(`\ngoals, block of the first ${BLOCK} sales against the others:`)
  console.log(`  memory: total PSS after ${first.k} ${first.pss.total.toFixed(0)} MB, highest ${highest.pss.total.toFixed(0)} MB after ${highest.k}, ` +
              `${last.pss.total.toFixed(0)} MB after ${last.k} (highest ${(highest.pss.total - first.pss.total).toFixed(0)} MB over the first; goal ≤ +50 at every block)`)
  console.log(`  scan → row p95 ${ms(first.scan.p95)} → ${ms(last.scan.p95)} ms (${ratio(last.scan.p95, first.scan.p95)} ×; goal ≤ 1.2)`)
  console.log(`  F5 → dialog p95 ${ms(first.f5.p95)} → ${ms(last.f5.p95)} ms (${ratio(last.f5.p95, first.f5.p95)} ×; goal ≤ 1.2)`)
  console.log(`  F8 → job median ${ms(first.f8.p50)} → ${ms(last.f8.p50)} ms (${ratio(last.f8.p50, first.f8.p50)} ×; goal ≤ 1.2)`)
  console.log(`  alive: windows ${first.windows} → ${last.windows}, .vnode ${first.vnodes} → ${last.vnodes}, bus handlers ${first.bus} → ${last.bus}`)
  console.log('\n| after sale | total PSS MB | UI | web | network | web private | renewals | key p50 | scan p50/p95 | F5 p95 | F8 median | windows | .vnode | bus |')
  console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
  for (const b of blocks) {
    console.log(`| ${b.k} | ${b.pss.total.toFixed(0)} | ${b.pss.UI.toFixed(0)} | ${(b.pss.WebKitWebProcess ?? 0).toFixed(0)} | ` +
                `${(b.pss.WebKitNetworkProcess ?? 0).toFixed(0)} | ${b.webPrivate.toFixed(0)} | ${b.renewals} | ${ms(b.key.p50)} | ${ms(b.scan.p50)} / ${ms(b.scan.p95)} | ${ms(b.f5.p95)} | ` +
                `${ms(b.f8.p50)} | ${b.windows} | ${b.vnodes} | ${b.bus} |`)
  }
} finally {
  await host?.stop()
  await shop.bo.stop()
  await shop.printer.stop()
  await removeTree(dir)
}
