// The built terminal content in headless Chromium against the real demo
// back-office and the print simulator: sign-in, console, cashier screen,
// sales paid and settled in the settlement dialog, a receipt printed, and
// embedded back-office pages. One signed-in page runs through the whole journey; every
// step fails on a CSP violation, a console error, a page error or a failed
// request of the page.
import { describe, test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startHarness, startListening, signIn } from '../../web/e2e/harness.js'

const ROOT = fileURLToPath(new URL('../..', import.meta.url))
const BUILD = process.env.ORVELIN_BUILD || resolve(ROOT, 'out/build')
const BACKOFFICE = join(BUILD, 'devkit/backoffice/orvelin-backoffice')
const PRINTER = join(BUILD, 'devkit/printer/orvelin-printer')
const CAPTCHA = 'ABCD'
const WAIT = { timeout: 30000 }

let h
let bo
let printer
let dir
let page
let token
const problems = []
// the steps build on each other: after a failed one the rest are skipped
let failed = null
// document number of the printed sale
let printed = null
// the mixed sale as the back-office keeps it
let saved = null

// What the row cards show: "￥" and the shortest decimal.
const yuan = (value) => `￥${Number(value)}`
// Goods barcode of demo goods i: the EAN-13 of "69" and i in 10 digits.
function goodsCode(i) {
  const body = `69${String(i).padStart(10, '0')}`
  const sum = [...body].reduce((s, d, k) => s + Number(d) * (k % 2 ? 3 : 1), 0)
  return body + ((10 - (sum % 10)) % 10)
}
// Money rounded to cents, halves away from zero.
const cents = (value) => Math.sign(value) * Math.round(Math.abs(value) * 100 + 1e-9) / 100

// The back-office as the test sees it, with the page's token.
async function envelope(path, query = {}) {
  const q = new URLSearchParams()
  for (const [k, v] of Object.entries(query)) q.append(k, v)
  const headers = token ? { Authorization: `Bearer ${token}` } : {}
  const res = await fetch(`${bo.url}/api/${path}?${q}`, { headers })
  assert.equal(res.status, 200, path)
  return res.json()
}

async function api(path, query = {}) {
  const body = await envelope(path, query)
  assert.equal(body.state, 'success', `${path}: ${body.message}`)
  return body.info
}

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

function watch(p) {
  p.on('console', (msg) => {
    if (msg.type() === 'error' || /Refused to|Content Security Policy/i.test(msg.text())) {
      problems.push(`console ${msg.type()}: ${msg.text()}`)
    }
  })
  p.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  p.on('requestfailed', (req) => problems.push(`failed: ${req.method()} ${req.url()} ${req.failure()?.errorText}`))
  p.on('response', (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.request().method()} ${res.url()}`)
  })
}

async function pageProblems() {
  const csp = await page.evaluate(() => window.__CSP__ ?? []).catch(() => [])
  return [...problems, ...csp.map((v) => `CSP: ${v}`)]
}

before(async () => {
  for (const file of [BACKOFFICE, PRINTER]) assert.ok(existsSync(file), `${file} is not built (make all)`)
  dir = mkdtempSync(join(tmpdir(), 'orvelin-fullstack-'))
  h = await startHarness()
  printer = await startListening(PRINTER, [
    '--port', '0', '--out', join(dir, 'prints'), '--allow-origin', h.origin
  ], 'print simulator')
  // the back-office hands the terminal this simulator as its print preset
  bo = await startListening(BACKOFFICE, [
    '--port', '0', '--db', join(dir, 'shop.sqlite'), '--allow-origin', h.origin,
    '--captcha-fixed', CAPTCHA, '--printer', printer.url
  ], 'demo back-office')
  // no mocked back-office: nothing is routed, every request reaches the real one
  page = await h.open({ path: null, store: { url: bo.url }, bases: [] })
  watch(page)
  await page.goto(`${h.origin}/`)
})

after(async () => {
  if (page) await page.context().close().catch(() => {})
  await h?.stop()
  await bo?.stop()
  await printer?.stop()
  if (dir) rmSync(dir, { recursive: true, force: true })
})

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

// Answers the confirmation box that shows `text`.
async function answer(text, button) {
  const box = page.locator('.el-message-box', { hasText: text })
  await box.waitFor(WAIT)
  await box.locator('button', { hasText: button }).click()
  await box.waitFor({ state: 'detached', ...WAIT })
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

// A journey step: skipped when an earlier step failed, marks the journey
// failed when it fails itself.
function step(name, body, options = {}) {
  test(name, options, async (t) => {
    if (failed) return t.skip(`after the failed step "${failed}"`)
    try {
      await body(t)
      const seen = await pageProblems()
      if (seen.length) assert.fail(`page problems:\n${seen.join('\n')}`)
    } catch (error) {
      if (!options.todo) failed = name
      const seen = await pageProblems()
      if (seen.length && !/^page problems/.test(error.message)) error.message += `\npage problems:\n${seen.join('\n')}`
      problems.length = 0
      throw error
    }
  })
}

describe('terminal content with the real back-office and print simulator', () => {
  step('sign-in with the demo account opens the console with the menu of its role', async () => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/png'), null, WAIT)
    // the server's texts, not the built-in ones
    const { base } = await api('login/base')
    await page.locator('.login-box', { hasText: base.slogan }).waitFor(WAIT)
    const [title, slogan] = (await page.locator('.login-box').innerText()).split(/\n+/)
    assert.deepEqual([title, slogan], [base.title, base.slogan])
    await page.getByPlaceholder('请输入用户账号').fill('demo')
    await page.getByPlaceholder('请输入用户密码').fill('demo123')
    await page.getByPlaceholder('请输入验证码').fill(CAPTCHA.toLowerCase())
    await page.getByRole('button', { name: '安全登录' }).click()
    await page.waitForURL(/#\/pos$/, WAIT)
    await signIn(page)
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
      assert.equal(await row.locator('.row-card__title').innerText(), goods.name, code)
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
    assert.equal(await row.locator('.row-card__title').innerText(), goods.name)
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
    await answer('收款 10 元，找零 0 元。', '确定')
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
    await answer(`收款 ${rest} 元，找零 0 元。`, '确定')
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

    await dialog().getByRole('button', { name: 'ESC完成' }).click()
    await dialog().waitFor({ state: 'detached', ...WAIT })
    assert.equal(await rows().count(), 0, 'a new, empty sale')
    await page.locator('.pos-customer', { hasText: 'F4 客户' }).waitFor(WAIT)
    // examined: the serial numbers are sold now
    await refusedScan('SN000003-03')
  })

  step('the receipt of the sale the dialog saved is printed by the simulator', async () => {
    // sheet, data sources and print job from the page, with its token, as receipt printing does
    const result = await page.evaluate(async ({ id }) => {
      const store = JSON.parse(localStorage.getItem('store'))
      const base = `${store.url}/api/`
      const headers = { Authorization: `Bearer ${localStorage.getItem('token')}` }
      const get = async (path, query) => (await fetch(`${base}${path}?${new URLSearchParams(query)}`, { headers })).json()
      const sheet = await get('sheet/record', { key: 'retail' })
      if (sheet.state !== 'success' || !sheet.info.length) return { step: 'sheet', sheet }
      const tpl = sheet.info[0]
      const answers = await Promise.all(tpl.source.map((src) => {
        const parm = JSON.parse(src.parm)
        if (src.key === 'retail') parm.id = id
        return get(src.url, parm)
      }))
      const data = {}
      tpl.source.forEach((src, i) => { data[src.key] = answers[i].info })
      const refused = answers.find((a) => a.state !== 'success')
      if (refused) return { step: 'source', refused }

      const bytes = new TextEncoder().encode(JSON.stringify(data))
      let text = ''
      for (const b of bytes) text += String.fromCharCode(b)
      const job = {
        instruct: 'print',
        name: '零售单',
        token: store.soft.key,
        templates: [{ source: `Json=${btoa(text)};Encoding=utf-8`, template: tpl.template }]
      }
      const report = JSON.parse(localStorage.getItem('report')).pos
      const ws = new WebSocket(`${report.scene}://${report.add}:${report.port}?origin=${new URL(store.url).hostname}`)
      const reply = await new Promise((res, rej) => {
        ws.onerror = () => rej(new Error('print service not reachable'))
        ws.onopen = () => ws.send(JSON.stringify(job))
        ws.onmessage = (e) => res(JSON.parse(e.data))
      })
      ws.close()
      return { step: 'done', data, reply }
    }, { id: saved.id })
    assert.equal(result.step, 'done', JSON.stringify(result))
    const { data, reply } = result
    assert.equal(reply.state, 'success', reply.message)
    assert.equal(reply.instruct, 'print')
    assert.match(reply.message, /^已打印 1 份：/)

    const retail = data.retail
    assert.match(retail.number, /^LS\d{8}\d{4}$/)
    assert.equal(retail.number, saved.number)
    assert.equal(retail.customer, '李四')
    assert.equal(Number(retail.total), saved.total)
    assert.equal(retail.rows.length, 5)
    const shop = data.shop.name
    assert.ok(shop, 'shop name')

    const out = join(dir, 'prints')
    const receipts = readdirSync(out).filter((f) => f.endsWith('.txt'))
    assert.equal(receipts.length, 1, receipts.join(', '))
    const receipt = readFileSync(join(out, receipts[0]), 'utf8')
    assert.ok(receipt.includes(retail.number), `number ${retail.number} in:\n${receipt}`)
    assert.ok(receipt.includes(shop), `shop ${shop} in:\n${receipt}`)
    assert.ok(receipt.includes('客户：李四'), receipt)
    assert.match(receipt, /序列号：.*SN000003-03/, receipt)
    assert.match(receipt, /序列号：.*SN000003-05/, receipt)
    assert.ok(existsSync(reply.message.replace(/^已打印 1 份：/, '')), 'the whole job as a page')
    printed = retail.number
  })

  step('a cash sale with change: typed amount, F5, 确定, completion, Esc', async () => {
    await scanRow(goodsCode(12), 1)
    await page.keyboard.press('F5')
    await tender().waitFor(WAIT)
    const actual = await due()
    const given = Math.floor(actual) + 100
    const change = cents(given - actual)
    await tender().press('Control+A')
    await page.keyboard.type(String(given))
    await dialog().locator('.tender__change', { hasText: String(change) }).waitFor(WAIT)
    await page.keyboard.press('F5')
    await answer(`收款 ${given} 元，找零 ${change} 元。`, '确定')
    await dialog().getByText('收银完成').waitFor(WAIT)
    const sale = await lastSale()
    assert.equal(sale.state, '已审核')
    assert.deepEqual(sale.accounts, [{ name: '现金', money: actual }])
    assert.deepEqual([sale.money, sale.change], [actual, 0])
    await page.keyboard.press('Escape')
    await dialog().waitFor({ state: 'detached', ...WAIT })
    assert.equal(await rows().count(), 0)
  })

  step('goods without stock: the refused examination is accepted with 继续', async () => {
    await scanRow(goodsCode(97), 1)
    await page.keyboard.press('F5')
    await tender().waitFor(WAIT)
    const actual = await due()
    await page.keyboard.press('F5')
    await answer(`收款 ${actual} 元，找零 0 元。`, '确定')
    await answer('库存不足', '继续')
    await dialog().getByText('收银完成').waitFor(WAIT)
    const sale = await lastSale()
    assert.deepEqual([sale.state, sale.money], ['未审核', actual])
    await page.keyboard.press('Escape')
    await dialog().waitFor({ state: 'detached', ...WAIT })
    assert.equal(await rows().count(), 0)
    const saves = (await api('retail/list', { page: 1, size: 1000 })).data
    assert.equal(saves.length, 3, 'each sale saved once')
  })

  // The page reads sessionStorage at its start; a browser that blocks
  // third-party storage (this Chromium does, by default) makes that throw, so
  // the page never leaves "加载中...". Open until the back-office page copes.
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
  })
})
