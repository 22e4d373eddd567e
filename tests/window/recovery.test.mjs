// Nothing lost when the terminal dies: the real program under the virtual
// display against the demo back-office (and the print simulator), driven by
// keys and scans. Each case kills the program with SIGKILL (or its whole
// process group: the plug pulled), starts it again on the same profile and
// looks at what the cashier gets back. The test reads the journal's files and
// the back-office only to learn when to kill and what to expect.
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, removeTree, until } from './harness.mjs'
import { CAPTCHA, backofficeReader, goodsCode, startShop } from '../fullstack/shop.js'

const KEYS = {
  Enter: '\uE007', Escape: '\uE00C', Control: '\uE009',
  F4: '\uE034', F5: '\uE035', F9: '\uE039', F10: '\uE03A', F12: '\uE03C',
  Shift: '\uE008', Tab: '\uE004'
}
// WeChat Pay codes of the payment simulator: paid at the first status query
// (…1), or at the --pay-polls-th one (…2)
const PAID_AT_ONCE = '134567890123456781'
const PAID_LATER = '134567890123456782'
const STEP = 60000

// One terminal on one profile, against one shop; each case has its own.
class Till {
  static async open(shopOptions = []) {
    const till = new Till()
    till.dir = mkdtempSync(join(tmpdir(), 'orvelin-recovery-'))
    till.profile = join(till.dir, 'profile')
    ;({ printer: till.printer, bo: till.bo } = await startShop({ dir: till.dir, origin: ORIGIN, backoffice: shopOptions }))
    await till.start()
    // the back-office address as 配置 would keep it
    await till.host.execute("localStorage.setItem('store', JSON.stringify({ url: arguments[0] })); location.reload()", till.bo.url)
    await till.signIn()
    till.token = await till.host.execute("return localStorage.getItem('token')")
    return till
  }

  async start() {
    this.host = await Host.start({ profile: this.profile, group: true })
  }

  // SIGKILL to the program, or to its process group when the plug is pulled.
  kill({ plug = false } = {}) {
    return this.host.kill({ group: plug })
  }

  // The program again on the same profile; it signs in by itself with the
  // kept token.
  async again() {
    await this.start()
    await this.cashierScreen()
  }

  async restart(how) {
    await this.kill(how)
    await this.again()
  }

  async close() {
    await this.host?.stop()
    await this.bo?.stop()
    await this.printer?.stop()
    await removeTree(this.dir)
  }

  // --- what the test sees ----------------------------------------------------

  js(script, ...args) { return this.host.execute(script, ...args) }

  until(what, script, ...args) {
    return until(what, () => this.js(script, ...args).catch(() => false), STEP)
  }

  // The entry `name` of the signed-in cashier as the journal holds it on disk.
  entry(name) {
    const root = join(this.profile, 'data/journal', folderName(this.bo.url))
    if (!existsSync(root)) return undefined
    const [user] = readdirSync(root)
    const file = join(root, user, `${name}.json`)
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : undefined
  }

  entryIs(what, name, probe) {
    return until(what, () => probe(this.entry(name)), STEP)
  }

  // Rows (name and quantity), the F4 control and the F10 button.
  screen() {
    return this.js(`return {
      rows: [...document.querySelectorAll('.row-card')].map((card) =>
        card.querySelector('.row-card__title').textContent.trim() + ' × ' + card.querySelector('.row-card__count').textContent.trim()),
      customer: document.querySelector('.pos-customer').textContent.trim(),
      held: [...document.querySelectorAll('.pos-sale__handle button')].map((b) => b.textContent.trim()).find((t) => t.startsWith('F10'))
    }`)
  }

  // The settlement dialog's 收款金额 and 应收金额.
  tender() {
    return this.js(`const dialog = document.getElementById('settle')
      return { tendered: dialog.querySelector('.tender__input input').value,
               due: /应收金额：(-?[\\d.]+)/.exec(dialog.querySelector('.tender__due').textContent)[1] }`)
  }

  notices() {
    return this.js("return [...document.querySelectorAll('.el-notification')].map((n) => n.querySelector('.el-notification__title').textContent.trim())")
  }

  async backoffice(path, query) {
    return backofficeReader(this.bo.url, this.token).api(path, query)
  }

  // --- what the cashier does -------------------------------------------------

  // A click, once the element has come in and takes it.
  click(css) {
    return until(`a click on ${css}`, () => this.host.click(css).then(() => true, () => false), STEP)
  }

  // A click of the mouse on entry n (from 1) of the menu on screen, once the
  // menu has stopped moving: it zooms in, and a click during that can land
  // beside the entry.
  async menuEntry(n) {
    let last = ''
    let still = 0
    const at = await until(`menu entry ${n} in place`, async () => {
      const box = await this.js(`const items = [...document.querySelectorAll('.el-dropdown-menu__item')].filter((e) => e.offsetParent)
        const r = items[arguments[0] - 1]?.getBoundingClientRect()
        return r && r.width > 0 ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), w: r.width, h: r.height } : null`, n).catch(() => null)
      const now = JSON.stringify(box)
      still = box && now === last ? still + 1 : 0
      last = now
      return still >= 2 && box
    }, STEP)
    await this.host.clickAt(at)
  }

  // Keys to whatever has the focus.
  async keys(...names) {
    const actions = []
    for (const name of names) {
      for (const key of KEYS[name] ?? name) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key })
    }
    await this.host.wd.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
  }

  // Keys into the element `css` (which takes the focus first).
  async type(css, text) {
    const element = await this.host.wd.send('POST', '/element', { using: 'css selector', value: css })
    await this.host.wd.send('POST', `/element/${Object.values(element)[0]}/value`, { text })
  }

  // Keys held together (Shift+Tab): all down, then all up.
  async chord(...keys) {
    if (!keys.length) return
    await this.host.wd.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      ...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))] }] })
  }

  selectAll() {
    return this.chord(KEYS.Control, 'a')
  }

  focused(css) {
    return this.until(`the focus in ${css}`, 'return !!document.activeElement?.closest(arguments[0])', css)
  }

  async signIn() {
    await this.until('the sign-in form', "return !!document.querySelector('.login-captcha')?.src.startsWith('data:image/png')")
    for (const [placeholder, text] of [['请输入用户账号', 'demo'], ['请输入用户密码', 'demo123'], ['请输入验证码', CAPTCHA]]) {
      await this.type(`input[placeholder="${placeholder}"]`, text)
    }
    await this.keys('Enter')
    await this.cashierScreen()
  }

  cashierScreen() {
    return this.until('the cashier screen', "return !!document.querySelector('.pos-sale') && !!document.querySelector('.console-item[data-name=\"pos\"]')")
  }

  // The scanner types the code and Enter into the goods box.
  async scan(code, rows) {
    await this.type('.pos-goods__search input.el-input__inner', code + KEYS.Enter)
    await this.until(`${rows} rows`, "return document.querySelectorAll('.row-card').length === arguments[0] && !document.querySelector('.pos-pending')", rows)
  }

  async customer(number, name) {
    await this.keys('F4')
    await this.focused('#customer input')
    await this.keys(number, 'Enter')
    await this.until(`F4 ${name}`, "return document.querySelector('.pos-customer').textContent.trim() === arguments[0]", `F4 ${name}`)
  }

  async hold(rows) {
    await this.keys('F9')
    await this.until('the sale held', "return document.querySelectorAll('.row-card').length === 0")
    assert.equal((await this.screen()).held, `F10取单(${rows})`)
  }

  async settle() {
    await this.keys('F5')
    await this.focused('#settle .tender__input')
  }

  // The amount typed over the preset one, then F5.
  async pay(amount) {
    if (amount !== undefined) {
      await this.selectAll()
      await this.keys(String(amount))
    }
    await this.keys('F5')
  }

  // One row, settled in cash with the amount due; resolves with the save's
  // journal state once the save has gone out.
  async cashSale(code) {
    await this.scan(code, 1)
    await this.settle()
    const { due } = await this.tender()
    await this.pay()
    await this.answer(`收款 ${due} 元，找零 0 元。`)
    const { save } = await this.entryIs('the save sent', 'settle', (settle) => settle?.save.state === 'sent' && settle)
    return save
  }

  async wechat() {
    await this.host.click('#settle #tab-wechat')
    await this.focused('#settle .tender__input')
  }

  async scanWallet(code) {
    await this.focused('.scan-pay__code')
    await this.keys(code, 'Enter')
  }

  // Waits for the box that says `text` and answers it with Enter (its
  // confirming button has the focus) or a click on `button`.
  async answer(text, button) {
    await this.until(`the box "${text}"`, "return [...document.querySelectorAll('.el-message-box__message')].some((m) => m.textContent.trim() === arguments[0])", text)
    if (button) await this.host.click(`.el-message-box__btns button:${button === 'cancel' ? 'first-child' : 'last-child'}`)
    else await this.keys('Enter')
    await this.until('the box to go', "return ![...document.querySelectorAll('.el-message-box__message')].some((m) => m.textContent.trim() === arguments[0])", text)
  }

  message(text) {
    return this.until(`the message "${text}"`,
      "return [...document.querySelectorAll('.el-message__content')].some((m) => m.textContent.trim() === arguments[0])", text)
  }
}

// A folder name of the journal: every byte outside A-Z a-z 0-9 _ - as %XX.
function folderName(text) {
  return [...Buffer.from(text)].map((b) => (/[A-Za-z0-9_-]/.test(String.fromCharCode(b))
    ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`)).join('')
}

describe('nothing lost when the terminal dies', { timeout: 10 * STEP }, () => {
  let till
  after(async () => { await till?.close() })

  const fresh = async (options) => {
    await till?.close()
    till = null
    till = await Till.open(options)
  }

  test('a sale of 3 rows with a customer and 2 held sales come back exactly after the plug is pulled', async () => {
    await fresh()
    await till.scan(goodsCode(10), 1)
    await till.hold(1)
    await till.scan(goodsCode(12), 1)
    await till.scan(goodsCode(15), 2)
    await till.hold(2)
    await till.scan(goodsCode(6), 1)
    await till.scan(goodsCode(6), 1)
    await till.scan(goodsCode(8), 2)
    await till.scan(goodsCode(9), 3)
    await till.customer('KH0001', '张三')
    const before = await till.screen()
    assert.equal(before.rows.length, 3)
    assert.match(before.rows[0], / × 2$/)
    await till.entryIs('the sale with its customer on disk', 'sale', (sale) => sale?.rows.length === 3 && sale.customer.name === '张三')
    const heldRows = till.entry('held')[1].list.map((row) => row.name)
    assert.equal(heldRows.length, 2)

    await till.restart({ plug: true })
    await till.message('已恢复未完成的销售：当前单据 3 行商品，挂单 2 笔')
    assert.deepEqual(await till.screen(), { ...before, held: 'F10取单(2)' })
    // the second held sale, taken up from the menu F10 opens
    await till.keys('F10')
    await till.menuEntry(2)
    await till.until('the held sale', "return document.querySelectorAll('.row-card').length === 2")
    assert.deepEqual((await till.screen()).rows, heldRows.map((name) => `${name} × 1`))
  })

  test('a settlement with a cash line booked reopens with it', async () => {
    await fresh()
    await till.scan(goodsCode(16), 1)
    await till.settle()
    await till.pay(1)
    await till.answer('收款 1 元，找零 0 元。')
    await till.entryIs('the cash line on disk', 'settle', (settle) => settle?.form.accounts.length === 1)
    const before = await till.tender()
    assert.equal(Number(before.due), Number(before.tendered))

    await till.restart()
    await till.focused('#settle .tender__input')
    assert.deepEqual(await till.tender(), before)
    assert.deepEqual((await till.entry('settle')).form.accounts.map((line) => [line.type, Number(line.money)]), [['cash', 1]])
  })

  test('a WeChat payment paid while the terminal was dead is booked after the restart, the sale saved once', async () => {
    await fresh(['--pay-polls', '6'])
    await till.scan(goodsCode(17), 1)
    await till.settle()
    const { due } = await till.tender()
    await till.wechat()
    await till.pay()
    await till.scanWallet(PAID_LATER)
    // the charge went out and has its payment number; it is not paid yet
    await till.entryIs('the charge with its number on disk', 'wallet', (list) => list?.[0]?.order)

    await till.kill({ plug: true })
    assert.deepEqual(till.entry('settle').form.accounts, [], 'not paid before the plug was pulled')
    await till.again()
    await till.until('收银完成', "return document.getElementById('settle')?.textContent.includes('收银完成')")
    const { data } = await till.backoffice('retail/list', { page: 1, size: 10 })
    assert.equal(data.length, 1, 'one document')
    const sale = await till.backoffice('retail/record', { id: data[0].id })
    assert.deepEqual(sale.accounts, [{ name: '微信', money: Number(due) }])
    assert.equal(sale.state, '已审核')
    await till.entryIs('the trail cleared', 'wallet', (list) => Array.isArray(list) && list.length === 0)
  })

  test('a save without an answer is asked about before it is sent again; the back-office holds one document', async () => {
    const stall = 4000
    await fresh(['--stall', `retail/save=${stall}`])
    const save = await till.cashSale(goodsCode(18))
    // the request is on its way; its answer is held back by the stall
    await sleep(300)

    await till.restart()
    const asked = `上一次保存（${save.at}）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。`
    await till.message(asked)
    await till.focused('#settle .tender__input')
    assert.deepEqual(await till.js(`return ['优惠金额', '客承费用', '实际金额', '单据积分'].map((name) =>
      document.querySelector('#settle input[placeholder="' + name + '"]').disabled)`), [true, true, true, true], 'locked')
    await till.keys('F5')
    await till.answer(`${asked}确定再次保存吗？`, 'cancel')
    // the stalled save has been carried out meanwhile, once
    await until('the stalled save', async () => (await till.backoffice('retail/list', { page: 1, size: 10 })).data.length > 0, stall + STEP)
    await sleep(500)
    assert.equal((await till.backoffice('retail/list', { page: 1, size: 10 })).data.length, 1)
    assert.equal((await till.entry('settle')).save.state, 'sent', 'still not known to the terminal')
  })

  // The back-office keeps its connections alive and loses the save's answer on
  // whichever one carries it: the engine reports the failure instead of
  // sending the save again by itself, so the terminal asks first.
  test('a save whose answer is lost on a kept-alive connection: the question before any second save; 取消 keeps one document, 再次保存 makes two', async () => {
    await fresh(['--drop', 'retail/save'])
    const documents = async () => (await till.backoffice('retail/list', { page: 1, size: 10 })).data.length
    const save = await till.cashSale(goodsCode(19))
    await till.until('the strip', "return /无法连接服务器/.test(document.querySelector('.console-strip')?.textContent ?? '')")
    await sleep(500)
    assert.equal(await documents(), 1, 'the back-office saved it once, the engine did not send it again')
    const asked = `上一次保存（${save.at}）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。确定再次保存吗？`
    // 取消 is reached with Shift+Tab from 再次保存, which has the focus
    for (const [button, keys, count] of [['取消', [KEYS.Shift, KEYS.Tab], 1], ['再次保存', [], 2]]) {
      await till.keys('F5')
      await till.until(`the box "${asked}"`, "return [...document.querySelectorAll('.el-message-box__message')].some((m) => m.textContent.trim() === arguments[0])", asked)
      assert.equal(await documents(), count - (button === '再次保存' ? 1 : 0), `nothing sent before the answer (${button})`)
      await till.chord(...keys)
      await till.keys('Enter')
      await sleep(1500)
      assert.equal(await documents(), count, button)
    }
  })

  test('a voided WeChat payment stays until 已处理, also across a sign-out; the sign-out ends the sale and held sales', async () => {
    await fresh()
    await till.scan(goodsCode(19), 1)
    await till.hold(1)
    await till.scan(goodsCode(16), 1)
    await till.settle()
    await till.wechat()
    await till.pay(1)
    await till.scanWallet(PAID_AT_ONCE)
    await till.entryIs('the WeChat line on disk', 'settle', (settle) => settle?.form.accounts.some((line) => line.type === 'wechat'))
    await till.until('the scan dialog gone', "return [...document.querySelectorAll('.scan-pay')].every((d) => d.getClientRects().length === 0)")
    await till.keys('Escape')
    await till.answer('存在收款情况，关闭后该单据将作废，确定关闭吗？')
    await till.until('the notice', "return document.querySelectorAll('.el-notification').length === 1")
    assert.deepEqual(await till.notices(), ['微信支付收款未入账'])
    await till.entryIs('the orphan on disk', 'orphans', (list) => list?.length === 1)
    await until('the voided sale off disk', () => till.entry('settle') === undefined && !till.entry('sale')?.rows.length, STEP)

    await till.restart()
    await till.until('the held sale', "return document.querySelector('.pos-sale__handle').textContent.includes('F10取单(1)')")
    await till.until('the notice', "return document.querySelectorAll('.el-notification').length === 1")
    // Esc, which closes notifications, leaves it standing
    await till.keys('Escape')
    await sleep(1000)
    assert.deepEqual(await till.notices(), ['微信支付收款未入账'])
    assert.equal(await till.js("return !!document.querySelector('#settle, .el-message-box')"), false, 'the voided settlement stays closed')

    // a sale on screen and one held, then 退出 and sign in again
    await till.scan(goodsCode(6), 1)
    await till.host.click('.console-item[data-name="logout"]')
    await till.answer('确定要退出吗？')
    // nothing of the cashier's stays on the sign-in screen
    await till.until('the sign-in screen without the notice',
      "return !!document.querySelector('.login-box') && !document.querySelector('.el-notification')")
    await till.signIn()
    await sleep(1000)
    assert.deepEqual(await till.screen(), { rows: [], customer: 'F4 客户', held: 'F10取单' })
    assert.deepEqual(await till.notices(), ['微信支付收款未入账'])
    assert.deepEqual([till.entry('sale')?.rows ?? [], till.entry('held') ?? []], [[], []])

    await till.host.click('.orphan-notice button')
    await till.entryIs('the orphan dismissed', 'orphans', (list) => list?.length === 0)
    await till.restart()
    await sleep(1000)
    assert.deepEqual(await till.notices(), [])
  })
  test('an embedded back-office page cannot move the terminal; a route change keeps the last scan, also after a kill', async () => {
    await fresh()
    await till.scan(goodsCode(10), 1)
    await till.click('.console-item[data-name="retail"]')
    await till.until('the frame', "return !!document.querySelector('.browser iframe')")
    // the page in the frame reaches for the top document, as a hostile page would
    const frame = await till.host.wd.send('POST', '/element', { using: 'css selector', value: '.browser iframe' })
    await till.host.wd.send('POST', '/frame', { id: frame })
    await till.until('the documents page', "return document.querySelector('header h1')?.textContent === '零售单据'")
    await till.js("try { top.location.href = arguments[0] + '/index.html#/' } catch {}", ORIGIN).catch(() => {})
    await till.host.wd.send('POST', '/frame', { id: null })
    await sleep(1500)
    assert.deepEqual(await till.js("return [location.hash, !!document.querySelector('.console-item[data-name=\"retail\"].active'), !!document.querySelector('.login-box')]"),
      ['#/retail', true, false])
    await till.click('.console-item[data-name="pos"]')
    await till.until('1 row', "return document.querySelectorAll('.row-card').length === 1")

    // the screen is taken away the moment the second scan's row shows, before
    // its write is due
    await till.js(`new MutationObserver((_, watch) => {
      if (document.querySelectorAll('.row-card').length < 2) return
      watch.disconnect()
      location.hash = '#/'
    }).observe(document.body, { childList: true, subtree: true })`)
    await till.type('.pos-goods__search input.el-input__inner', goodsCode(12) + KEYS.Enter)
    await till.until('the sign-in screen', "return location.hash === '#/' || !!document.querySelector('.login-box')")
    await till.cashierScreen()
    await till.until('rows back', "return document.querySelectorAll('.row-card').length > 0")
    await sleep(500)
    assert.equal((await till.screen()).rows.length, 2, 'both rows after the route change')
    await till.restart({ plug: true })
    await till.until('rows back', "return document.querySelectorAll('.row-card').length > 0")
    await sleep(500)
    assert.equal((await till.screen()).rows.length, 2, 'both rows after the kill')
  })

  // A scanner's burst of five codes; the program is killed the moment the
  // fifth row is on screen. A try counts when the signal went out within 20 ms
  // of that row; every try must bring back all five rows.
  test('a scanner\'s burst of five codes: killed within 20 ms of the fifth row, all five rows come back', async (t) => {
    await fresh()
    const gaps = []
    for (let attempt = 0; attempt < 5 && !gaps.some((gap) => gap <= 20); attempt++) {
      const codes = [1, 2, 3, 4, 5].map((i) => goodsCode(20 + attempt * 5 + i))
      await till.js(`window.__fifth = 0
        new MutationObserver((_, watch) => {
          if (document.querySelectorAll('.row-card').length < 5) return
          watch.disconnect()
          window.__fifth = Date.now()
        }).observe(document.body, { childList: true, subtree: true })`)
      await till.type('.pos-goods__search input.el-input__inner', codes.map((code) => code + KEYS.Enter).join(''))
      // asked without a pause: an asynchronous script's answer comes some 40 ms late
      let shown = 0
      while (!shown) shown = await till.js('return window.__fifth')
      await till.kill({ plug: true })
      gaps.push(till.host.killedAt - shown)
      await till.again()
      await till.until('rows back', "return document.querySelectorAll('.row-card').length > 0")
      await sleep(500)
      assert.equal((await till.screen()).rows.length, 5, `all five rows after a kill ${gaps.at(-1)} ms after the fifth`)
      await till.keys('F12')
      await till.until('the sale reset', "return document.querySelectorAll('.row-card').length === 0")
    }
    t.diagnostic(`killed ${gaps.join(', ')} ms after the fifth row`)
    assert.ok(gaps.some((gap) => gap <= 20), `no kill within 20 ms of the fifth row: ${gaps.join(', ')} ms`)
  })

  test('a sign-out stays done when the plug is pulled 50 ms after 退出', async () => {
    await fresh()
    await till.scan(goodsCode(6), 1)
    await till.host.click('.console-item[data-name="logout"]')
    await till.until('the box', "return [...document.querySelectorAll('.el-message-box__message')].some((m) => m.textContent.trim() === '确定要退出吗？')")
    await till.keys('Enter')
    await sleep(50)
    await till.until('the sign-in screen', "return !!document.querySelector('.login-box')")
    await till.kill({ plug: true })

    await till.start()
    await till.until('the sign-in form', "return !!document.querySelector('.login-captcha')?.src.startsWith('data:image/png')")
    // an automatic sign-in says so and goes on after 1 s
    await sleep(2500)
    assert.deepEqual(await till.js(`return [!!document.querySelector('.login-box'), !!document.querySelector('.pos-sale'),
      [...document.querySelectorAll('.el-message__content')].map((m) => m.textContent.trim()), localStorage.getItem('token')]`),
    [true, false, [], null])
    // the cashier signs in again: the sale was ended
    await till.signIn()
    await sleep(1000)
    assert.deepEqual((await till.screen()).rows, [])
  })
})
