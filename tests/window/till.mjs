// One terminal on one profile against the demo shop and the print simulator,
// driven as a cashier drives it: keys, clicks and scans (the recovery, input
// method and customer display window tests). The test reads the journal's
// files and the back-office only to learn what to expect.
import { createHash } from 'node:crypto'
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, removeTree, until } from './harness.mjs'
import { CAPTCHA, backofficeReader, startShop } from '../fullstack/shop.js'
import { renamingProxy, smallDisk } from './faults.mjs'

export const KEYS = {
  Enter: '\uE007', Escape: '\uE00C', Control: '\uE009',
  F1: '\uE031', F2: '\uE032', F4: '\uE034', F5: '\uE035', F9: '\uE039', F10: '\uE03A', F12: '\uE03C',
  Shift: '\uE008', Tab: '\uE004'
}
// WeChat Pay codes of the payment simulator: paid at the first status query
// (…1), or at the --pay-polls-th one (…2)
export const PAID_AT_ONCE = '134567890123456781'
export const PAID_LATER = '134567890123456782'
export const STEP = 60000

// One terminal on one profile, against one shop; each case has its own.
// disk: the journal on a small file system of its own (till.disk.fill()/free());
// names: goods names by barcode, handed out by a proxy before the back-office;
// scans: an array that gets each code the back-office is asked to look up, as
// it reaches it; env: more environment of the program.
export class Till {
  // arrange(till): run before the first start, with the profile folder not made yet
  static async open(shopOptions = [], { disk = false, names, scans, env = {}, arrange = () => {} } = {}) {
    const till = new Till()
    till.env = env
    till.dir = mkdtempSync(join(tmpdir(), 'orvelin-recovery-'))
    till.profile = join(till.dir, 'profile')
    ;({ printer: till.printer, bo: till.bo } = await startShop({ dir: till.dir, origin: ORIGIN, backoffice: shopOptions }))
    arrange(till)
    if (names || scans) {
      const shop = till.bo
      const proxy = await renamingProxy(shop.url, names ?? {}, (code) => scans?.push(code))
      till.bo = { url: proxy.url, stop: async () => { await proxy.stop(); await shop.stop() } }
    }
    if (disk) till.disk = await smallDisk({ profile: till.profile, dir: till.dir, binary: process.env.ORVELIN_TESTHOST })
    await till.start()
    // the back-office address as 配置 would keep it
    await till.host.execute("localStorage.setItem('store', JSON.stringify({ url: arguments[0] })); location.reload()", till.bo.url)
    await till.signIn()
    till.token = await till.host.execute("return localStorage.getItem('token')")
    return till
  }

  async start() {
    this.host = await Host.start({ profile: this.profile, group: true, env: this.env, ...(this.disk ? { binary: this.disk.binary } : {}) })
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
    this.disk?.stop()
    await removeTree(this.dir)
  }

  // --- what the test sees ----------------------------------------------------

  js(script, ...args) { return this.host.execute(script, ...args) }

  until(what, script, ...args) {
    return until(what, () => this.js(script, ...args).catch(() => false), STEP)
  }

  // The folder of the signed-in cashier's journal.
  folder() {
    const root = join(this.disk?.journal ?? join(this.profile, 'data/journal'), folderName(this.bo.url))
    if (!existsSync(root)) return undefined
    // the cashier's, not the terminal's own (the sign-out, user "-terminal")
    const [user] = readdirSync(root).filter((name) => !name.includes('.') && name !== '-terminal')
    return user === undefined ? undefined : join(root, user)
  }

  // The entry `name` of the signed-in cashier as the journal holds it on disk.
  entry(name) {
    const folder = this.folder()
    const file = folder && join(folder, `${name}.json`)
    return file && existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : undefined
  }

  // What is kept aside in the journal's folder, by entry.
  aside() {
    return readdirSync(this.folder()).filter((name) => name.includes('.corrupt-')).map((name) => name.split('.')[0]).sort()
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

  // The texts of the console's strips.
  strips() {
    return this.js("return [...document.querySelectorAll('.console-strip')].map((s) => s.textContent.trim())")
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

  // Once the element `css` has stopped moving (a transition slides it in).
  async still(css) {
    let last = ''
    await until(`${css} in place`, async () => {
      const box = await this.js(`const r = document.querySelector(arguments[0])?.getBoundingClientRect()
        return r ? [r.left, r.top, r.width, r.height].map(Math.round).join() : ''`, css).catch(() => '')
      const still = box !== '' && box === last
      last = box
      if (!still) await sleep(100)
      return still
    }, STEP)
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

  // One row settled by WeChat Pay with the amount due: the charge is sent.
  // Resolves with the amount due.
  async wechatCharge(goods, code) {
    await this.scan(goods, 1)
    await this.settle()
    const { due } = await this.tender()
    await this.wechat()
    await this.pay()
    await this.scanWallet(code)
    return due
  }

  // The back-office holds one sale, paid by WeChat Pay with `due`; resolves with it.
  async oneWechatSale(due) {
    const { data } = await this.backoffice('retail/list', { page: 1, size: 10 })
    assert.equal(data.length, 1, 'one document')
    const sale = await this.backoffice('retail/record', { id: data[0].id })
    assert.deepEqual(sale.accounts, [{ name: '微信', money: Number(due) }])
    return sale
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

// The journal's folder of a server: every byte outside A-Z a-z 0-9 _ - as
// %XX; when that is longer than 255 bytes, its start and "~" with the SHA-256
// of the address.
export function folderName(text) {
  const encoded = [...Buffer.from(text)].map((b) => (/[A-Za-z0-9_-]/.test(String.fromCharCode(b))
    ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`)).join('')
  if (encoded.length <= 255) return encoded
  const hash = `~${createHash('sha256').update(text).digest('hex')}`
  let keep = 255 - hash.length
  for (let back = 1; back <= 2; back++) if (encoded[keep - back] === '%') keep -= back
  return encoded.slice(0, keep) + hash
}
