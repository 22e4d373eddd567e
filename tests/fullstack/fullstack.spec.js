// The built terminal content in headless Chromium against the real demo
// back-office and the print simulator: sign-in, console, cashier screen,
// sales paid in the settlement dialog (cash, customer balance and points,
// WeChat Pay), receipts printed by the terminal, the print simulator gone and
// back, and embedded back-office pages. One signed-in page runs through the
// whole journey, driven by keys, clicks and scans; the test reads the servers
// and the receipt folder only to learn what to expect. Every step fails on a
// CSP violation, a console error, a page error or a failed request of the page.
import { describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import {
  answer, backofficeReader, cents, closeShop, goodsCode, journey, openShop, receiptReader, seenProblems, signInDemo,
  startPrinter, watch
} from './shop.js'

const WAIT = { timeout: 30000 }
// no step may hang the run: each is cut off after this long
const STEP_TIMEOUT = 120000
// a WeChat Pay code that the payment simulator pays at the third status query
const WECHAT_CODE = '134567890123456782'

let h
let bo
let printer
let dir
let page
let token
const problems = []
// document number of the printed sale
let printed = null
// the mixed sale as the back-office keeps it
let saved = null
// receipt files the simulator wrote since the last look, in the order printed
let newReceipts

// What the row cards show: "￥" and the shortest decimal.
const yuan = (value) => `￥${Number(value)}`

// The back-office as the test sees it, with the page's token.
const envelope = (path, query) => backofficeReader(bo.url, token).envelope(path, query)
const api = (path, query) => backofficeReader(bo.url, token).api(path, query)

// A scan the server refuses as "repeat": the cashier sees its message as a
// warning, no row is added and the box keeps the text.
async function refusedScan(code) {
  const reply = await envelope('service/goodsScan', { value: code, serial: 1 })
  assert.equal(reply.state, 'repeat', code)
  const before = await rows().count()
  await scan(code)
  await page.locator('.el-message--warning', { hasText: reply.message }).first().waitFor(WAIT)
  assert.equal(await rows().count(), before)
  assert.equal(await search().inputValue(), code, 'a refused scan keeps the text')
  await search().fill('')
  // let the message go, so that a later one with the same text is a new one
  await page.locator('.el-message--warning').first().waitFor({ state: 'detached', ...WAIT })
}

const customerRecord = async (number) => (await api('customer/record', { page: 1, size: 1, 'fields[]': number })).data[0]

// The newest retail document, in full.
async function lastSale() {
  const { data } = await api('retail/list', { page: 1, size: 1 })
  return api('retail/record', { id: data[0].id })
}

const pageProblems = () => seenProblems(page, problems)

before(async () => {
  ;({ dir, h, printer, bo, page } = await openShop('fullstack'))
  watch(page, problems)
  newReceipts = receiptReader(join(dir, 'prints'))
  await page.goto(`${h.origin}/`)
}, { timeout: STEP_TIMEOUT })

after(() => closeShop({ dir, h, printer, bo, page }))

const rows = () => page.locator('.row-card')
const search = () => page.locator('.pos-goods__search input.el-input__inner')
const dialog = () => page.locator('#settle')
const tender = () => dialog().locator('.tender__input input')
const keypad = (key) => dialog().locator(`.tender__key[data-key="${key}"]`)
const card = (title) => dialog().locator('.settle-card', { hasText: title })
const menuItem = (name) => page.locator(`.console-item[data-name="${name}"]`)
const frame = () => page.frameLocator('.browser iframe:visible')

// Waits for a cell holding `text` in the visible embedded page; a timeout
// tells what the page showed instead.
async function frameCell(text) {
  try {
    await frame().locator('td', { hasText: text }).first().waitFor(WAIT)
  } catch (error) {
    const shown = await frame().locator('body').innerText({ timeout: 1000 }).catch(() => '(nothing)')
    throw new Error(`no "${text}" in the embedded page, which shows:\n${shown.slice(0, 500)}`, { cause: error })
  }
}

// 应收金额 as the dialog shows it.
async function due() {
  const text = await dialog().locator('.tender__due').innerText()
  return Number(/应收金额：(-?[\d.]+)/.exec(text)[1])
}

async function dueIs(amount) {
  await dialog().locator('.tender__due', { hasText: `应收金额：${amount}` }).waitFor(WAIT)
  assert.equal(await due(), amount)
}

// Waits until `count` receipts are new, and fails when there are more: an
// extra one printed earlier shows up here at the latest.
async function takeReceipts(count) {
  const taken = []
  const end = Date.now() + WAIT.timeout
  while (taken.length < count && Date.now() < end) {
    taken.push(...newReceipts())
    if (taken.length < count) await new Promise((r) => setTimeout(r, 50))
  }
  assert.equal(taken.length, count, `receipts printed:\n${taken.join('\n----\n')}`)
  return taken
}

// An amount of a receipt line such as "找零     20.00".
function receiptAmount(receipt, label) {
  const m = new RegExp(`^${label}\\s+(-?[\\d,]+\\.\\d{2})\\s*$`, 'm').exec(receipt)
  assert.ok(m, `no ${label} line in:\n${receipt}`)
  return Number(m[1].replace(/,/g, ''))
}

// The receipt of a sale as the back-office keeps it: number, shop, customer,
// every row and serial number, and the change (collected less due).
async function checkReceipt(receipt, sale) {
  assert.match(sale.number, /^LS\d{8}\d{4}$/)
  assert.ok(receipt.includes(`单号：${sale.number}`), `number ${sale.number} in:\n${receipt}`)
  const shop = await shopName()
  assert.ok(shop && receipt.includes(shop), `shop ${shop} in:\n${receipt}`)
  if (sale.customer) assert.ok(receipt.includes(`客户：${sale.customer}`), receipt)
  else assert.doesNotMatch(receipt, /客户：/)
  for (const row of sale.rows) {
    assert.ok(receipt.includes(row.name), `row ${row.name} in:\n${receipt}`)
    for (const serial of String(row.serial ?? '').split(',').filter(Boolean)) {
      assert.match(receipt, new RegExp(`序列号：.*${serial}`), receipt)
    }
  }
  assert.equal(receiptAmount(receipt, '应收'), sale.actual, receipt)
  assert.equal(receiptAmount(receipt, '实收'), sale.money, receipt)
  assert.equal(receiptAmount(receipt, '找零'), cents(sale.money - sale.actual), receipt)
}

// The shop's name as the retail template's "shop" source gives it.
async function shopName() {
  const [template] = await api('sheet/record', { key: 'retail' })
  const source = template.source.find((s) => s.key === 'shop')
  return (await api(source.url, JSON.parse(source.parm || '{}'))).name
}

// Dismisses the notice shown when the print companion cannot be reached.
async function dismissNotice() {
  const box = page.locator('.el-message-box', { hasText: '连接Vantrel失败，应用可能未安装或未启动' })
  await box.waitFor(WAIT)
  await box.locator('button', { hasText: '确定' }).click()
  await box.waitFor({ state: 'detached', ...WAIT })
}

// One scanned goods on an empty sale, F5: what the dialog says is due.
async function settleOne(code) {
  await scanRow(code, 1)
  await page.keyboard.press('F5')
  await tender().waitFor(WAIT)
  return due()
}

// Esc in the completion view: the dialog goes and a new, empty sale begins.
async function finishWithEsc() {
  await page.keyboard.press('Escape')
  await dialog().waitFor({ state: 'detached', ...WAIT })
  assert.equal(await rows().count(), 0, 'a new, empty sale')
}

async function scan(code) {
  await search().fill(code)
  await search().press('Enter')
}

// The row card that `scan(code)` leaves as the last one.
async function scanRow(code, count) {
  await scan(code)
  await page.waitForFunction((n) => document.querySelectorAll('.row-card').length === n, count, WAIT)
  await page.waitForFunction(() => document.querySelector('.pos-goods__search input.el-input__inner').value === '', null, WAIT)
  return rows().nth(count - 1)
}

// the steps build on each other: after a failed one the rest are skipped
const step = journey({ problems: pageProblems, clear: () => { problems.length = 0 }, timeout: STEP_TIMEOUT })

describe('terminal content with the real back-office and print simulator', () => {
  step('sign-in with the demo account opens the console with the menu of its role', async () => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/png'), null, WAIT)
    // the server's texts, not the built-in ones
    const { base } = await api('login/base')
    await page.locator('.login-box', { hasText: base.slogan }).waitFor(WAIT)
    const [title, slogan] = (await page.locator('.login-box').innerText()).split(/\n+/)
    assert.deepEqual([title, slogan], [base.title, base.slogan])
    await signInDemo(page, WAIT)
    const menu = (await page.locator('.console-item').allInnerTexts()).map((t) => t.trim())
    assert.deepEqual(menu, ['收银', '单据', '客户', '商品', '库存', '设置', '退出'])
    const storage = await page.storage()
    token = storage.token
    assert.ok(token, 'token stored')
    const store = JSON.parse(storage.store)
    assert.equal(store.url, bo.url)
    assert.equal(store.user.warehouse, 1, 'the cashier sells from 门店仓')
    assert.deepEqual(JSON.parse(storage.report).pos, {
      scene: 'ws', add: '127.0.0.1', port: new URL(printer.url).port
    }, 'print settings seeded from the server preset')
    // the goods browser shows the server's first page
    await page.locator('.goods-card').first().waitFor(WAIT)
    assert.equal(await page.locator('.goods-card').count(), 30)
  })

  step('scanned barcodes give rows with the server\'s prices', async () => {
    // [scanned code, goods number, unit of the matched price line or null]
    const cases = [
      [goodsCode(6), 'SP000006', null],
      ['6800000010030', 'SP000001', '箱']
    ]
    let count = 0
    for (const [code, number, unit] of cases) {
      const { goods, price } = await api('service/goodsScan', { value: code, serial: 1 })
      assert.equal(goods.number, number, code)
      const row = await scanRow(code, ++count)
      assert.equal(await row.locator('.row-card__title').textContent(), goods.name, code)
      const retail = unit ? price.retail : goods.retail
      await page.waitForFunction(
        ([i, want]) => document.querySelectorAll('.row-card__tpt')[i]?.textContent.trim() === want,
        [count - 1, yuan(retail)], WAIT)
      if (unit) assert.equal(price.cell_data.name, unit)
    }
    // the same code again counts the row up
    await scan(goodsCode(6))
    await rows().first().locator('.row-card__count', { hasText: '2' }).waitFor(WAIT)
    assert.equal(await rows().count(), 2)
  })

  step('serial numbers: two in the cashier\'s warehouse make one row of two, a sold one is refused', async () => {
    const row = await scanRow('SN000003-03', 3)
    const { goods } = await api('service/goodsScan', { value: 'SN000003-03', serial: 1 })
    assert.equal(goods.number, 'SP000003')
    assert.equal(await row.locator('.row-card__title').textContent(), goods.name)
    await page.waitForFunction((want) => document.querySelectorAll('.row-card__tpt')[2]?.textContent.trim() === want,
      yuan(goods.retail), WAIT)
    await scan('SN000003-05')
    await row.locator('.row-card__count', { hasText: '2' }).waitFor(WAIT)
    assert.equal(await rows().count(), 3)
    await page.waitForFunction((want) => document.querySelectorAll('.row-card__tpt')[2]?.textContent.trim() === want,
      yuan(cents(goods.retail * 2)), WAIT)
    await refusedScan('SN000003-01')
  })

  step('F4 attaches 李四 and the goods added next take the 金卡 grade price or discount', async () => {
    await page.keyboard.press('F4')
    const dialog = page.locator('#customer')
    await dialog.waitFor(WAIT)
    await dialog.locator('input').fill('KH0002')
    await dialog.locator('input').press('Enter')
    await page.locator('.pos-customer', { hasText: 'F4 李四' }).waitFor(WAIT)
    await dialog.waitFor({ state: 'detached', ...WAIT })
    const customer = (await api('customer/record', { page: 1, size: 1, 'fields[]': 'KH0002' })).data[0]
    assert.equal(customer.name, '李四')

    // [code, goods number, expected tpt from the server's data]
    const cases = [
      // SP000011 (plain goods) has grade prices: service/price with the customer gives the level price
      [goodsCode(11), 'SP000011', async (goods) => {
        const info = await api('service/price', { type: 'retail', com: customer.id, tax: 1, goods: goods.id, spec: '', cell: '' })
        assert.ok(Number(info.level) > 0 && Number(info.level) !== Number(goods.retail), 'a grade price that differs from retail')
        return Number(info.level)
      }],
      // SP000007 has discount rates by grade: 10 % for 金卡会员
      [goodsCode(7), 'SP000007', async (goods) => {
        const level = goods.level_data.find((l) => String(l.grade) === String(customer.grade))
        assert.equal(Number(level.dre), 10)
        return cents(goods.retail * (1 - level.dre / 100))
      }]
    ]
    let count = await rows().count()
    for (const [code, number, expected] of cases) {
      const { goods } = await api('service/goodsScan', { value: code, serial: 1 })
      assert.equal(goods.number, number, code)
      const want = await expected(goods)
      await scanRow(code, ++count)
      await page.waitForFunction(
        ([i, text]) => document.querySelectorAll('.row-card__tpt')[i]?.textContent.trim() === text,
        [count - 1, yuan(want)], WAIT)
    }
  })

  step('a mixed sale: 李四\'s points, cash by the keypad, the balance and the rest in cash; saved and examined by the dialog', async () => {
    const before = await customerRecord('KH0002')
    const { iro } = JSON.parse((await page.storage()).store).sys.fun
    await page.keyboard.press('F5')
    await tender().waitFor(WAIT)
    const actual = await due()
    assert.equal(await tender().inputValue(), String(actual), 'preset to what is due')
    const points = Math.min(cents(before.integral * iro), actual)
    assert.ok(actual - points > 10, `a sale of ${actual} leaves more than 10 after the points`)

    await card('客户积分').click()
    await dialog().locator('.settle-card.is-applied', { hasText: '客户积分' }).waitFor(WAIT)
    await dueIs(cents(actual - points))
    for (const key of ['clear', '1', '0']) await keypad(key).click()
    await page.keyboard.press('F5')
    await answer(page, '收款 10 元，找零 0 元。', '确定')
    const left = cents(actual - points - 10)
    await dueIs(left)
    const balance = Math.min(before.money, left)
    assert.ok(balance > 0 && balance < left, `a balance of ${before.money} covers part of ${left}`)
    await card('客户余额').click()
    const rest = cents(left - balance)
    await dueIs(rest)
    // the rest in cash: the tendered amount is preset to it, and 确定 saves
    assert.equal(await tender().inputValue(), String(rest))
    await page.keyboard.press('F5')
    await answer(page, `收款 ${rest} 元，找零 0 元。`, '确定')
    await dialog().getByText('收银完成').waitFor(WAIT)

    const sale = await lastSale()
    assert.equal(sale.state, '已审核')
    assert.equal(sale.customer, '李四')
    assert.deepEqual(sale.accounts, [
      { name: '积分', money: points },
      { name: '现金', money: 10 },
      { name: '余额', money: balance },
      { name: '现金', money: rest }
    ])
    assert.deepEqual([sale.actual, sale.money, sale.rows.length], [actual, actual, 5])
    const after = await customerRecord('KH0002')
    assert.equal(after.money, cents(before.money - balance), 'the balance used is taken off')
    saved = sale
    // 自动打印 is on by default: one receipt for the settlement
    const [receipt] = await takeReceipts(1)
    await checkReceipt(receipt, sale)
    assert.match(receipt, /序列号：.*SN000003-03/)
    assert.match(receipt, /序列号：.*SN000003-05/)
    for (const name of ['积分', '余额', '现金']) assert.match(receipt, new RegExp(`^${name}\\s`, 'm'), receipt)
  })

  step('in the completion view F8 and "F8小票" print the receipt again, each once', async () => {
    await page.keyboard.press('F8')
    const [byKey] = await takeReceipts(1)
    await checkReceipt(byKey, saved)
    await page.locator('.el-message--success', { hasText: '打印指令已发出' }).first().waitFor(WAIT)
    await dialog().getByRole('button', { name: 'F8小票' }).click()
    const [byButton] = await takeReceipts(1)
    assert.equal(byButton, byKey, 'the same sale, the same receipt')
    printed = saved.number

    await dialog().getByRole('button', { name: 'ESC完成' }).click()
    await dialog().waitFor({ state: 'detached', ...WAIT })
    assert.equal(await rows().count(), 0, 'a new, empty sale')
    await page.locator('.pos-customer', { hasText: 'F4 客户' }).waitFor(WAIT)
    // examined: the serial numbers are sold now
    await refusedScan('SN000003-03')
  })

  step('a cash sale with change: typed amount, F5, 确定, completion, Esc', async () => {
    const actual = await settleOne(goodsCode(12))
    const given = Math.floor(actual) + 100
    const change = cents(given - actual)
    await tender().press('Control+A')
    await page.keyboard.type(String(given))
    await dialog().locator('.tender__change', { hasText: String(change) }).waitFor(WAIT)
    await page.keyboard.press('F5')
    await answer(page, `收款 ${given} 元，找零 ${change} 元。`, '确定')
    await dialog().getByText('收银完成').waitFor(WAIT)
    await dialog().locator('.settle-done__change', { hasText: `找零 ${change} 元` }).waitFor(WAIT)
    const sale = await lastSale()
    assert.equal(sale.state, '已审核')
    assert.deepEqual(sale.accounts, [{ name: '现金', money: actual }])
    assert.deepEqual([sale.money, sale.change], [actual, 0])
    const [receipt] = await takeReceipts(1)
    // the cash line books what was due, so the change handed back is not in
    // the document and the receipt's change is what the document holds
    await checkReceipt(receipt, sale)
    await finishWithEsc()
  })

  step('a WeChat Pay sale: the 微信 tab, F5, the customer\'s code scanned, paid at the third status query, saved and examined', async () => {
    const actual = await settleOne(goodsCode(16))
    await dialog().locator('.el-tabs__item', { hasText: '微信' }).click()
    // the customer's wallet is charged a round sum above what is due: the
    // payment is booked whole and the rest is change
    const given = Math.floor(actual) + 10
    await tender().press('Control+A')
    await page.keyboard.type(String(given))
    await page.keyboard.press('F5')
    const scanDialog = page.locator('.scan-pay', { hasText: '微信支付' })
    const code = scanDialog.locator('.scan-pay__code input')
    await scanDialog.waitFor(WAIT)
    await page.waitForFunction(() => document.activeElement?.closest('.scan-pay__code') != null, null, WAIT)
    // the scanner types the code and Enter into the focused input
    await page.keyboard.type(WECHAT_CODE)
    await page.keyboard.press('Enter')
    assert.equal(await code.inputValue(), WECHAT_CODE)
    await dialog().getByText('收银完成').waitFor(WAIT)
    await scanDialog.waitFor({ state: 'hidden', ...WAIT })
    const sale = await lastSale()
    assert.equal(sale.state, '已审核')
    assert.equal(sale.accounts.length, 1, JSON.stringify(sale.accounts))
    assert.deepEqual([sale.accounts[0].name, sale.accounts[0].money], ['微信', given])
    assert.deepEqual([sale.actual, sale.money], [actual, given])
    const change = cents(given - actual)
    await dialog().locator('.settle-done__change', { hasText: `找零 ${change} 元` }).waitFor(WAIT)
    const [receipt] = await takeReceipts(1)
    await checkReceipt(receipt, sale)
    assert.equal(receiptAmount(receipt, '找零'), change)
    await finishWithEsc()
  })

  step('goods without stock: the refused examination is accepted with 继续', async () => {
    const actual = await settleOne(goodsCode(97))
    await page.keyboard.press('F5')
    await answer(page, `收款 ${actual} 元，找零 0 元。`, '确定')
    await answer(page, '库存不足', '继续')
    await dialog().getByText('收银完成').waitFor(WAIT)
    const sale = await lastSale()
    assert.deepEqual([sale.state, sale.money], ['未审核', actual])
    // 继续 prints as an examination would
    await checkReceipt((await takeReceipts(1))[0], sale)
    await finishWithEsc()
    const saves = (await api('retail/list', { page: 1, size: 1000 })).data
    assert.equal(saves.length, 4, 'each sale saved once')
  })

  step('with the print simulator stopped the notice tells so and the sale goes on; once it is back F8 prints again', async () => {
    const { port } = printer
    await printer.stop()
    const actual = await settleOne(goodsCode(6))
    await page.keyboard.press('F5')
    await answer(page, `收款 ${actual} 元，找零 0 元。`, '确定')
    // the automatic print finds no companion
    await dismissNotice()
    await dialog().getByText('收银完成').waitFor(WAIT)
    const sale = await lastSale()
    assert.equal(sale.state, '已审核')
    await page.keyboard.press('F8')
    await dismissNotice()
    assert.deepEqual(newReceipts(), [])

    // the terminal's print settings still name this port
    printer = await startPrinter({ out: join(dir, 'prints'), origin: h.origin, port })
    await page.keyboard.press('F8')
    await checkReceipt((await takeReceipts(1))[0], sale)
    await finishWithEsc()
  }, { expected: [/WebSocket connection to 'ws:\/\/127\.0\.0\.1:\d+\/.*' failed/] })

  step('embedded back-office pages show the server\'s lists, the examined sale among the documents', async () => {
    // [menu item, a text of the server's first page]
    await scanRow(goodsCode(6), 1)
    const cases = [
      ['goods', 'SP000001'],
      ['stock', '门店仓'],
      ['customer', 'KH0001'],
      ['retail', printed]
    ]
    for (const [name, text] of cases) {
      await menuItem(name).click()
      await page.waitForURL(new RegExp(`#/${name}$`), WAIT)
      const src = await page.locator('.browser iframe:visible').getAttribute('src')
      assert.equal(src, `${bo.url}/#/token?key=${token}&next=/${name}&iframe`)
      await frameCell(text)
    }
    await menuItem('pos').click()
    await page.waitForURL(/#\/pos$/, WAIT)
    assert.equal(await rows().count(), 1, 'the sale survives the visits')
    assert.deepEqual(newReceipts(), [], 'nothing printed besides the receipts asked for')
  })
})
