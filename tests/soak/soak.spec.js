// A long day at the counter: N sales (ORVELIN_SOAK_SALES, 50 by default) rung
// up by scanner, settled in cash, in cash and a wallet, or by wallet alone, and
// printed by the automatic receipt, all in one signed-in page of the built
// terminal against the real demo back-office and print simulator. The cashier
// only presses keys, clicks and scans; afterwards the test reads the
// back-office and the receipt folder to check that nothing was lost, doubled
// or left behind, and that the page's heap stayed level.
import { describe, test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startHarness } from '../../web/e2e/harness.js'
import {
  answer, backofficeReader, cents, demoGoods, goodsCode, priceLineCode, receiptReader, signInDemo, startShop, watch
} from '../fullstack/shop.js'

const SALES = Number(process.env.ORVELIN_SOAK_SALES || 50)
if (!Number.isInteger(SALES) || SALES < 10 || SALES > 5000) {
  throw new Error(`ORVELIN_SOAK_SALES must be a whole number from 10 to 5000, not ${process.env.ORVELIN_SOAK_SALES}`)
}
const WAIT = { timeout: 30000 }
// the heap after the last sale is held against the heap after this one
const EARLY = Math.round(SALES / 10)
// the scanner types a character every 5 ms and ends with Enter
const SCANNER = { delay: 5 }

// Plain goods with stock in the cashier's warehouse, and goods sold in units
// whose 盒 price line (line 2) is 6 base units.
const PLAIN = demoGoods('plain')
const BOXED = demoGoods('boxed')
const BOX = 6

// Sale k (from 1): its rows as { code, goods, scans, base } (base units per
// scan) and how it is paid. Rows of one sale are different goods.
function plan(k) {
  const rows = []
  for (let r = 0; r < 1 + (k % 3); r++) {
    const scans = (k + r) % 4 === 0 ? 2 : 1
    if ((k + r) % 7 === 0) {
      const i = BOXED[(k * 3 + r) % BOXED.length]
      rows.push({ code: priceLineCode(i, 2), goods: i, scans, base: BOX })
    } else {
      const i = PLAIN[(k * 7 + r * 131) % PLAIN.length]
      rows.push({ code: goodsCode(i), goods: i, scans, base: 1 })
    }
  }
  const wallet = k % 2 ? 'wechat' : 'alipay'
  return { rows, pay: ['cash', 'mixed', 'wallet'][k % 3], wallet }
}

// A payment code that the payment simulator pays at the first status query.
const walletCode = (wallet, k) => wallet === 'wechat'
  ? `13${String(k).padStart(15, '0')}1`
  : `28${String(k).padStart(16, '0')}1`
const WALLET_TAB = { wechat: '微信', alipay: '支付宝' }
const WALLET_TITLE = { wechat: '微信支付', alipay: '支付宝' }

let h
let bo
let printer
let dir
let page
let cdp
let reader
// the receipts written since the last look
let newReceipts
// document numbers on the server after the run
let numbers
const problems = []
let failed = null
// what the cashier saw: 应收金额 of each sale, in order
const dues = []
// base units sold by goods number
const sold = new Map()
// JS heap in bytes after sale k, by k
const heap = new Map()
let stockBefore
let started

const rows = () => page.locator('.row-card')
const search = () => page.locator('.pos-goods__search input.el-input__inner')
const dialog = () => page.locator('#settle')
const tender = () => dialog().locator('.tender__input input')
const keypad = (key) => dialog().locator(`.tender__key[data-key="${key}"]`)

async function due() {
  const text = await dialog().locator('.tender__due').innerText()
  return Number(/应收金额：(-?[\d.]+)/.exec(text)[1])
}

// Every row of the cashier's warehouse: "SP000123" → base units in stock.
async function stock() {
  const map = new Map()
  for (let p = 1; ; p++) {
    const { data, total } = await reader.api('stock/record', { warehouse: 1, page: p, size: 1000 })
    for (const row of data) {
      const key = row.spec ? `${row.number} ${row.spec}` : row.number
      assert.ok(!map.has(key), `stock row ${key} twice`)
      map.set(key, row.nums)
    }
    if (!data.length || map.size >= total) return map
  }
}

async function documents() {
  const list = []
  for (let p = 1; ; p++) {
    const { data, total } = await reader.api('retail/list', { page: p, size: 1000 })
    list.push(...data)
    if (!data.length || list.length >= total) return list
  }
}

// The page's live JS heap after a forced collection.
async function heapUsed() {
  await cdp.send('HeapProfiler.collectGarbage')
  const { metrics } = await cdp.send('Performance.getMetrics')
  return metrics.find((m) => m.name === 'JSHeapUsedSize').value
}

async function scan(code) {
  await page.keyboard.type(code, SCANNER)
  await page.keyboard.press('Enter')
}

// Rings up the rows of a sale; each scan is done when its row shows the count.
async function ringUp(list) {
  await search().click()
  for (const [n, row] of list.entries()) {
    for (let s = 1; s <= row.scans; s++) {
      await scan(row.code)
      await rows().nth(n).locator('.row-card__count', { hasText: new RegExp(`^${s}$`) }).waitFor(WAIT)
    }
    assert.equal(await rows().count(), n + 1, `rows after ${row.code}`)
  }
}

// Cash at the counter: `given` typed into the tendered amount (due when
// omitted), F5, and the confirmation answered.
async function cash(actual, given = actual) {
  if (given !== actual) {
    await tender().press('Control+A')
    await page.keyboard.type(String(given))
  }
  const change = cents(given - actual)
  await dialog().locator('.tender__change', { hasText: String(change) }).waitFor(WAIT)
  await page.keyboard.press('F5')
  await answer(page, `收款 ${given} 元，找零 ${change} 元。`, '确定', WAIT)
}

// The rest by wallet: its tab, F5, and the customer's code scanned in the
// scan-to-pay dialog.
async function wallet(type, code) {
  await dialog().locator('.el-tabs__item', { hasText: WALLET_TAB[type] }).click()
  await page.keyboard.press('F5')
  const scanDialog = page.locator('.scan-pay', { hasText: WALLET_TITLE[type] })
  await scanDialog.waitFor(WAIT)
  await page.waitForFunction(() => document.activeElement?.closest('.scan-pay__code') != null, null, WAIT)
  await scan(code)
}

async function sale(k) {
  const { rows: list, pay, wallet: type } = plan(k)
  await ringUp(list)
  await page.keyboard.press('F5')
  await tender().waitFor(WAIT)
  const actual = await due()
  assert.ok(actual > 0, `sale ${k} is due ${actual}`)
  const part = Math.floor(actual / 2)
  if (pay === 'cash') {
    // every other cash sale is paid with a round sum and gets change
    await cash(actual, k % 2 ? Math.ceil((actual + 1) / 10) * 10 : actual)
  } else if (pay === 'mixed' && part >= 1) {
    for (const key of ['clear', ...String(part)]) await keypad(key).click()
    await cash(part, part)
    await dialog().locator('.tender__due', { hasText: `应收金额：${cents(actual - part)}` }).waitFor(WAIT)
    await wallet(type, walletCode(type, k))
  } else {
    await wallet(type, walletCode(type, k))
  }
  await dialog().getByText('收银完成').waitFor(WAIT)
  await page.keyboard.press('Escape')
  await dialog().waitFor({ state: 'detached', ...WAIT })
  assert.equal(await rows().count(), 0, 'a new, empty sale')
  dues.push(actual)
  for (const row of list) sold.set(goodsNumber(row.goods), (sold.get(goodsNumber(row.goods)) ?? 0) + row.scans * row.base)
}

const mb = (bytes) => (bytes / 1048576).toFixed(1)
const goodsNumber = (i) => `SP${String(i).padStart(6, '0')}`

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'orvelin-soak-'))
  h = await startHarness()
  ;({ printer, bo } = await startShop({ dir, origin: h.origin }))
  newReceipts = receiptReader(join(dir, 'prints'))
  page = await h.open({ path: null, store: { url: bo.url }, bases: [], platform: 'windows' })
  watch(page, problems)
  cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  await page.goto(`${h.origin}/`)
}, { timeout: 120000 })

after(async () => {
  await cdp?.detach().catch(() => {})
  if (page) await page.context().close().catch(() => {})
  await h?.stop()
  await bo?.stop()
  await printer?.stop()
  if (dir) rmSync(dir, { recursive: true, force: true })
})

// A step that is skipped after a failed one.
function step(name, body, timeout = 120000) {
  test(name, { timeout }, async (t) => {
    if (failed) return t.skip(`after the failed step "${failed}"`)
    try {
      await body()
    } catch (error) {
      failed = name
      throw error
    }
  })
}

describe(`a soak of ${SALES} sales through the real back-office and print simulator`, () => {
  step('sign-in', async () => {
    await signInDemo(page, WAIT)
    await page.locator('.goods-card').first().waitFor(WAIT)
    reader = backofficeReader(bo.url, (await page.storage()).token)
    stockBefore = await stock()
  })

  // bounded: SALES sales, each step cut off after WAIT
  step(`${SALES} sales rung up, settled and printed`, async () => {
    started = Date.now()
    for (let k = 1; k <= SALES; k++) {
      try {
        await sale(k)
      } catch (error) {
        error.message = `sale ${k} (${JSON.stringify(plan(k))}): ${error.message}`
        throw error
      }
      // every tenth of the way: the heap, and how long it took so far
      if (k % EARLY === 0 || k === SALES) {
        heap.set(k, await heapUsed())
        console.log(`# ${k} sales in ${((Date.now() - started) / 1000).toFixed(0)} s, heap ${mb(heap.get(k))} MB`)
      }
    }
    console.log(`# ${SALES} sales in ${((Date.now() - started) / 1000).toFixed(1)} s`)
  }, SALES * 30000)

  step('the back-office holds each sale once, examined, for what was due', async () => {
    const list = await documents()
    console.log(`# ${list.length} documents`)
    assert.equal(list.length, SALES)
    assert.equal(new Set(list.map((d) => d.id)).size, SALES, 'ids')
    assert.equal(new Set(list.map((d) => d.number)).size, SALES, 'numbers')
    assert.deepEqual(list.filter((d) => d.state !== '已审核'), [])
    const byAmount = (a, b) => a - b
    assert.deepEqual(list.map((d) => d.actual).sort(byAmount), [...dues].sort(byAmount))
    numbers = list.map((d) => d.number)
  })

  step('stock moved by exactly what was sold', async () => {
    const after = await stock()
    assert.deepEqual([...after.keys()].sort(), [...stockBefore.keys()].sort())
    const moved = []
    for (const [key, nums] of after) {
      const change = cents(stockBefore.get(key) - nums)
      if (change !== 0) moved.push([key, change])
    }
    const expected = [...sold].filter(([, n]) => n !== 0)
    const byKey = (a, b) => a[0].localeCompare(b[0])
    assert.deepEqual(moved.sort(byKey), expected.sort(byKey))
  })

  step('one receipt for each sale', async () => {
    const receipts = []
    const end = Date.now() + WAIT.timeout
    while (receipts.length < SALES && Date.now() < end) {
      receipts.push(...newReceipts())
      if (receipts.length < SALES) await new Promise((resolve) => setTimeout(resolve, 100))
    }
    console.log(`# ${receipts.length} receipts`)
    const numbers = receipts.map((r) => /单号：(\S+)/.exec(r)?.[1])
    assert.equal(receipts.length, SALES)
    assert.deepEqual(numbers.sort(), [...numbers].sort())
  })

  step('the heap after the last sale is within 1.5 × the heap after the first tenth', async () => {
    const [early, last] = [heap.get(EARLY), heap.get(SALES)]
    console.log(`# heap after sale ${EARLY}: ${mb(early)} MB, after sale ${SALES}: ${mb(last)} MB`)
    assert.ok(last <= early * 1.5, `${mb(last)} MB after sale ${SALES}, ${mb(early)} MB after sale ${EARLY}`)
  })

  step('the page logged no error and no request of it failed', async () => {
    assert.deepEqual(problems, [])
  })
})
