// Receipt printing timings: the built terminal in headless Chromium with the
// real demo back-office and print simulator on loopback.
//   make all && node bench/pos/receipt.mjs
// Prints figures only. "F8 → job at the simulator": from the F8 key event in
// the completion view until the simulator logs the job (goal ≤ 100 ms
// median). The span holds the template and data requests to the back-office,
// the job sent on the open socket, and the simulator's rendering and writing
// of the receipt, which logs the job once written (well under a millisecond
// for these sales, see orvelin-printer-bench). "of which … answers in" is the part
// until the last template or data answer reached the page.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startHarness } from '../../web/e2e/harness.js'
import { demoGoods, goodsCode, signInDemo, startShop } from '../../tests/fullstack/shop.js'
import { stats } from './fast.mjs'

const SAMPLES = 30
const WAIT = { timeout: 30000 }

// Jobs as the simulator logs them, each with the time its line came in.
const jobs = []
let waiting = null
function onLine(line, at) {
  if (!/^print name=/.test(line)) return
  jobs.push(at)
  waiting?.()
}

async function nextJob(count) {
  const end = Date.now() + WAIT.timeout
  while (jobs.length < count) {
    if (Date.now() > end) throw new Error('the simulator logged no job')
    await new Promise((resolve) => {
      waiting = resolve
      setTimeout(resolve, 100)
    })
  }
  return jobs[count - 1]
}

// In the page: the wall-clock time of the next F8 key event.
function armKey() {
  performance.clearResourceTimings()
  window.__pressed = new Promise((resolve) => {
    const onKey = (event) => {
      if (event.key !== 'F8') return
      window.removeEventListener('keydown', onKey, true)
      window.__keyAt = event.timeStamp
      resolve(performance.timeOrigin + event.timeStamp)
    }
    window.addEventListener('keydown', onKey, true)
  })
}

// In the page: from the key until the last back-office answer was in.
function requestsDone() {
  const ends = performance.getEntriesByType('resource')
    .filter((entry) => entry.name.includes('/api/') && entry.startTime >= window.__keyAt)
    .map((entry) => entry.responseEnd)
  return ends.length ? Math.max(...ends) - window.__keyAt : NaN
}

async function series(page, rows) {
  const search = page.locator('.pos-goods__search input.el-input__inner')
  for (const [n, i] of demoGoods('plain').slice(0, rows).entries()) {
    await search.fill(goodsCode(i))
    await search.press('Enter')
    await page.waitForFunction((count) => document.querySelectorAll('.row-card').length === count, n + 1, WAIT)
  }
  // settled in cash: the automatic receipt opens the socket
  const settled = jobs.length + 1
  await page.keyboard.press('F5')
  await page.locator('#settle .tender__input').waitFor(WAIT)
  await page.keyboard.press('F5')
  const box = page.locator('.el-message-box', { hasText: '收款' })
  await box.locator('button', { hasText: '确定' }).click()
  await page.locator('#settle').getByText('收银完成').waitFor(WAIT)
  await nextJob(settled)

  const spans = []
  const requests = []
  for (let k = 0; k < SAMPLES; k++) {
    const count = jobs.length + 1
    // armed and awaited in two steps: a key press may overtake a pending evaluate
    await page.evaluate(armKey)
    await page.keyboard.press('F8')
    const pressed = await page.evaluate(() => window.__pressed)
    spans.push((await nextJob(count)) - pressed)
    requests.push(await page.evaluate(requestsDone))
  }
  stats(`F8 → job at the simulator, ${rows} rows`, spans)
  stats(`  of which F8 → back-office answers in, ${rows} rows`, requests)
  await page.keyboard.press('Escape')
  await page.locator('#settle').waitFor({ state: 'detached', ...WAIT })
}

const dir = mkdtempSync(join(tmpdir(), 'orvelin-receipt-bench-'))
let h
let shop
try {
  h = await startHarness()
  shop = await startShop({ dir, origin: h.origin, printer: { onLine } })
  // on Windows the terminal sends "print"; the simulator writes the receipt
  const page = await h.open({ path: null, store: { url: shop.bo.url }, bases: [], platform: 'windows' })
  await page.goto(`${h.origin}/`)
  await signInDemo(page, WAIT)
  await page.locator('.goods-card').first().waitFor(WAIT)
  for (const rows of [1, 50]) await series(page, rows)
  await page.context().close()
} finally {
  await h?.stop()
  await shop?.bo.stop()
  await shop?.printer.stop()
  rmSync(dir, { recursive: true, force: true })
}
