// Nothing lost when the terminal dies: the real program under the virtual
// display against the demo back-office (and the print simulator), driven by
// keys and scans. Each case kills the program with SIGKILL (or its whole
// process group: the plug pulled), starts it again on the same profile and
// looks at what the cashier gets back. The test reads the journal's files and
// the back-office only to learn when to kill and what to expect.
import { execFileSync } from 'node:child_process'
import { chmodSync, existsSync, lstatSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { ORIGIN, until, windowPicture } from './harness.mjs'
import { goodsCode } from '../fullstack/shop.js'
import { KEYS, PAID_AT_ONCE, PAID_LATER, STEP, Till } from './till.mjs'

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
    const due = await till.wechatCharge(goodsCode(17), PAID_LATER)
    // the charge went out and has its payment number; it is not paid yet
    await till.entryIs('the charge with its number on disk', 'wallet', (list) => list?.[0]?.order)

    await till.kill({ plug: true })
    assert.deepEqual(till.entry('settle').form.accounts, [], 'not paid before the plug was pulled')
    await till.again()
    await till.until('收银完成', "return document.getElementById('settle')?.textContent.includes('收银完成')")
    const sale = await till.oneWechatSale(due)
    assert.equal(sale.state, '已审核')
    await till.entryIs('the trail cleared', 'wallet', (list) => Array.isArray(list) && list.length === 0)
  })

  // What the cashier sees from the settlement's return to 收银完成, sampled as
  // fast as the driver answers: the settlement's active tab, the scan dialog
  // and its pending line, the messages.
  test('a WeChat payment being asked about when the terminal died comes back as the pending payment and ends with 支付成功', async () => {
    await fresh(['--pay-polls', '6'])
    const due = await till.wechatCharge(goodsCode(17), PAID_LATER)
    await till.entryIs('the charge with its number on disk', 'wallet', (list) => list?.[0]?.order)

    await till.restart({ plug: true })
    const seen = []
    let done = false
    for (const start = Date.now(); !done && Date.now() - start < STEP;) {
      const now = await till.js(`const settle = document.getElementById('settle')
        const dialog = [...document.querySelectorAll('.scan-pay')].find((d) => d.getClientRects().length)
        return { settle: !!settle, done: !!settle?.textContent.includes('收银完成'),
                 tab: settle?.querySelector('.el-tabs__item.is-active')?.textContent.trim() ?? '',
                 scan: dialog ? (dialog.querySelector('.scan-pay__pending')?.textContent.trim() ?? 'no pending line') : '',
                 paid: [...document.querySelectorAll('.el-message__content')].some((m) => m.textContent.trim() === '支付成功') }`).catch(() => null)
      if (!now?.settle) continue
      seen.push(now)
      done = now.done
    }
    assert.ok(done, '收银完成')
    const open = seen.filter((now) => !now.done)
    assert.ok(open.length > 0, 'the settlement was seen before 收银完成')
    assert.deepEqual([...new Set(open.map((now) => now.tab))], ['2 微信'], 'the WeChat tab from the start')
    // the scan dialog comes in with its transition, then stands until paid
    const first = open.findIndex((now) => now.scan)
    assert.ok(first >= 0 && first < 10, `the scan dialog at once (sample ${first})`)
    assert.deepEqual([...new Set(open.slice(first).filter((now) => !now.paid).map((now) => now.scan))], ['微信支付结果查询中…'])
    await till.message('支付成功')
    await till.oneWechatSale(due)
    await till.entryIs('the trail cleared', 'wallet', (list) => Array.isArray(list) && list.length === 0)
  })

  test('a WeChat charge killed before its answer: the notice says the outcome is unknown and covers no control; a new charge in that sale asks first', async () => {
    await fresh(['--stall', 'wechat/pay=3000'])
    const due = await till.wechatCharge(goodsCode(18), PAID_AT_ONCE)
    await till.entryIs('the charge without an order on disk', 'wallet', (list) => list?.[0]?.state === 'charging' && !list[0].order)
    // the charge is on its way; its answer is held back by the stall
    await sleep(300)

    await till.restart()
    await till.focused('#settle .tender__input')
    await till.until('the notice', "return document.querySelectorAll('.el-notification').length === 1")
    assert.deepEqual(await till.notices(), ['微信支付收款结果未知'])
    assert.equal(await till.js("return document.querySelector('.orphan-notice p').textContent"),
      `微信支付收款结果未知：${due} 元（支付单号 未知），收款码尾号 ${PAID_AT_ONCE.slice(-4)}，顾客可能已付款。请在后台核对。`)
    // every control of the page, the settlement's and the cashier screen's
    // under it, once the notice has slid in
    await till.still('.el-notification')
    const covered = async () => till.js(`const note = document.querySelector('.el-notification').getBoundingClientRect()
      return [...document.querySelectorAll('button, input, textarea, a, [role="tab"], .el-select, .console-item')]
        .filter((e) => !e.closest('.el-notification') && e.getClientRects().length)
        .filter((e) => { const r = e.getBoundingClientRect()
          return r.width > 0 && r.height > 0 && r.left < note.right && note.left < r.right && r.top < note.bottom && note.top < r.bottom })
        .map((e) => (e.textContent.trim() || e.getAttribute('placeholder') || e.className).slice(0, 40))`)
    assert.deepEqual(await covered(), [], 'no control under the notice')

    const charges = () => (till.entry('wallet') ?? []).length
    await till.wechat()
    await till.pay()
    const asked = `此单有一笔结果未知的微信收款（${due} 元），请先核对。确定再次收款吗？`
    await till.scanWallet(PAID_AT_ONCE)
    await till.answer(asked, 'cancel')
    await sleep(500)
    assert.equal(charges(), 0, '取消: no charge goes out')
    assert.equal(await till.js("return document.querySelector('.scan-pay__code input').value"), PAID_AT_ONCE, 'the code stays for another try')
    await till.keys('Enter')
    await till.answer(asked)
    await till.message('支付成功')
    await till.until('收银完成', "return document.getElementById('settle')?.textContent.includes('收银完成')")
    await till.oneWechatSale(due)
    assert.deepEqual(await till.notices(), ['微信支付收款结果未知'], 'the notice stands until 已处理')
    await till.keys('Escape')
    await till.until('the cashier screen', "return !document.getElementById('settle')")
    assert.deepEqual(await covered(), [], 'no control of the cashier screen under the notice')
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

  test('entries of the wrong kind or shape found at start-up are put aside; the cashier gets the rest back', async () => {
    await fresh()
    await till.scan(goodsCode(10), 1)
    await till.hold(1)
    await till.entryIs('the held sale on disk', 'held', (held) => held?.length === 1)
    await till.scan(goodsCode(12), 1)
    await till.entryIs('the sale on disk', 'sale', (sale) => sale?.rows.length === 1)
    const orphan = { id: 'o1', service: '支付宝', type: 'alipay', money: 2, number: 'A1', order: '', why: '单据已作废', time: '' }
    const charge = { id: 'c1', sale: 'S0', type: 'wechat', service: '微信支付', money: 1, code: '0001', order: '', state: 'charging', at: '' }
    const deep = '['.repeat(100000) + ']'.repeat(100000)
    const cases = [
      {
        what: 'a FIFO for the sale, payment lines that are text, charges that are an object',
        plant: { sale: 'fifo', settle: '{"key":"S0","form":{"accounts":"x"},"save":{"state":"idle"}}', wallet: '{}', orphans: JSON.stringify([orphan]) },
        aside: ['sale', 'settle', 'wallet'],
        held: 'F10取单(1)',
        notices: ['支付宝收款未入账']
      },
      {
        what: 'rows that are not rows, held sales 100,000 deep, a charge of unknown outcome',
        plant: { sale: '{"header":{},"rows":[null,5,"x"],"customer":{}}', held: deep, wallet: JSON.stringify([charge]) },
        aside: ['held', 'sale'],
        held: 'F10取单',
        notices: ['支付宝收款未入账', '微信支付收款结果未知']
      }
    ]
    for (const c of cases) {
      await till.kill()
      const folder = till.folder()
      for (const name of readdirSync(folder).filter((n) => n.includes('.corrupt-'))) rmSync(join(folder, name), { recursive: true })
      for (const [name, text] of Object.entries(c.plant)) {
        const file = join(folder, `${name}.json`)
        rmSync(file, { force: true })
        if (text === 'fifo') execFileSync('mkfifo', ['-m', '600', file])
        else writeFileSync(file, text, { mode: 0o600 })
      }
      await till.again()
      await till.message('本地恢复记录已损坏，已忽略')
      await till.until(`${c.notices.length} notices`, "return document.querySelectorAll('.el-notification').length === arguments[0]", c.notices.length)
      assert.deepEqual((await till.notices()).sort(), [...c.notices].sort(), c.what)
      const screen = await till.screen()
      assert.deepEqual([screen.rows, screen.held], [[], c.held], c.what)
      assert.equal(await till.js("return !!document.querySelector('#settle')"), false, 'no settlement reopened')
      await until('the entries put aside', () => JSON.stringify(till.aside()) === JSON.stringify(c.aside), STEP)
      assert.equal(lstatSync(join(folder, readdirSync(folder).find((n) => n.startsWith('sale.json.corrupt-')))).isFIFO(), c.plant.sale === 'fifo', 'the thing itself')
      // the journal goes on: a scan is kept again
      await till.scan(goodsCode(15), 1)
      await till.entryIs('the new sale on disk', 'sale', (sale) => sale?.rows.length === 1)
    }
  })
})

// Every path under `dir` (itself included), links not followed.
function treeOf(dir) {
  const paths = [dir]
  if (lstatSync(dir).isDirectory()) for (const name of readdirSync(dir)) paths.push(...treeOf(join(dir, name)))
  return paths
}

// The paths another account (uid 65534) can read, or search when a folder.
function reachableByOthers(paths) {
  const script = 'while IFS= read -r p; do if [ -r "$p" ] || { [ -d "$p" ] && [ -x "$p" ]; }; then echo "$p"; fi; done'
  return execFileSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'sh', '-c', script],
    { input: paths.join('\n') + '\n', encoding: 'utf8' }).split('\n').filter(Boolean)
}

describe('the web process ends under the cashier', { timeout: 4 * STEP }, () => {
  let till
  after(async () => { await till?.close() })

  test('its last picture stays under the notice until the sale is back; a scan typed in the gap lands once', async () => {
    till = await Till.open()
    await till.scan(goodsCode(6), 1)
    await till.scan(goodsCode(8), 2)
    await till.focused('.pos-goods__search')
    const before = await till.screen()
    await till.entryIs('the sale on disk', 'sale', (sale) => sale?.rows.length === 2)
    await sleep(3000)  // the window keeps a recent picture
    const [web] = till.host.webProcesses()
    const window = till.host.xWindow()
    process.kill(web, 'SIGKILL')
    const pictures = [windowPicture(window)]
    for (let i = 0; i < 20 && !pictures.at(-1).notice; ++i) pictures.push(windowPicture(window))
    // The scanner, through the display (the driver's session went with the process).
    execFileSync('xdotool', ['type', '--delay', '8', goodsCode(9)])
    execFileSync('xdotool', ['key', 'Return'])
    for (let i = 0; i < 300 && pictures.at(-1).notice; ++i) pictures.push(windowPicture(window))
    assert.ok(pictures.some((p) => p.notice), 'the notice')
    assert.ok(pictures.length > 1 && !pictures.at(-1).notice, 'the notice goes')
    assert.ok(pictures.every((p) => p.colours > 16), `never a blank window: ${JSON.stringify(pictures)}`)

    await till.host.newSession()
    await till.cashierScreen()
    await till.until('3 rows', "return document.querySelectorAll('.row-card').length === 3 && !document.querySelector('.pos-pending')")
    const after = await till.screen()
    assert.deepEqual(after.rows.slice(0, 2), before.rows)
    assert.match(after.rows[2], / × 1$/, 'the scan typed in the gap is one row')
    assert.equal(await till.js("return document.querySelector('.pos-goods__search input').value"), '', 'nothing of it is left in the box')
    const [now] = till.host.webProcesses()
    assert.ok(now && now !== web, 'a new web process')
    assert.match(till.host.stderr, /the web process of the terminal crashed/)
    assert.doesNotMatch(till.host.stderr, /the top document is not the terminal/)
  })
})

describe("the profile is the cashier's own", { timeout: 6 * STEP }, () => {
  // The folder the profile lives in is open to others, as a home folder of 0755 is.
  const cases = [
    ['a first start', () => {}],
    ['a profile an earlier run left open to others', (profile) => {
      mkdirSync(join(profile, 'data/localstorage'), { recursive: true, mode: 0o755 })
      writeFileSync(join(profile, 'data/localstorage/left.localstorage'), 'x', { mode: 0o644 })
      mkdirSync(join(profile, 'cache'), { mode: 0o755 })
      chmodSync(join(profile, 'data'), 0o755)
    }],
  ]
  for (const [what, arrange] of cases) {
    test(`${what} under umask 022: after the sign-in no file or folder of it is open to another account`, async () => {
      const umask = process.umask(0o022)
      let till
      try {
        till = await Till.open([], { arrange: (t) => {
          chmodSync(t.dir, 0o755)
          mkdirSync(t.profile, { mode: 0o755 })
          arrange(t.profile)
        } })
        // the token is in local storage; wait until the engine has it on the disk
        const stored = join(till.profile, 'data/localstorage')
        await until('local storage on the disk', () => existsSync(stored) &&
          readdirSync(stored).some((name) => name.endsWith('.localstorage') && name !== 'left.localstorage'), STEP)
        await sleep(1000)
        const profile = [...treeOf(join(till.profile, 'data')), ...treeOf(join(till.profile, 'cache'))]
        assert.ok(profile.some((p) => p.endsWith('.localstorage-wal') || p.endsWith('.localstorage')), profile.join('\n'))
        assert.deepEqual(reachableByOthers(profile), [])
        assert.deepEqual(reachableByOthers([till.dir, till.profile]), [till.dir, till.profile], 'the folders around it stay open, so the check means something')
      } finally {
        process.umask(umask)
        await till?.close()
      }
    })
  }
})

// The journal on a 2 MiB file system that is full from the sale's first row
// on: what depends on a write that failed is asked about first.
describe('a journal that cannot write holds back the save and the charge', { timeout: 10 * STEP }, () => {
  let till
  after(async () => { await till?.close() })

  const FULL = '本地恢复记录无法写入（磁盘空间已满），断电或崩溃后将无法恢复本次收款。确定继续吗？'
  const UNKEPT = '本地恢复记录无法写入'
  const documents = async () => (await till.backoffice('retail/list', { page: 1, size: 10 })).data

  // A sale of one row on disk, then the disk full and the settlement open.
  const fullAfterFirstRow = async (code) => {
    await till?.close()
    till = null
    till = await Till.open([], { disk: true })
    await till.scan(goodsCode(code), 1)
    await till.entryIs('the first row on disk', 'sale', (sale) => sale?.rows.length === 1)
    assert.deepEqual(await till.strips(), [])
    till.disk.fill()
    await till.settle()
    await till.until('the strip', "return [...document.querySelectorAll('.console-strip')].some((s) => s.textContent.trim() === arguments[0])", UNKEPT)
    return till.tender()
  }

  // 继续 to each question `text` until the settlement is done (the charge's
  // question and the save's have the same text).
  const goOnUntilDone = () => until('收银完成 after 继续', async () => {
    const { done, asked } = await till.js(`return {
      done: !!document.getElementById('settle')?.textContent.includes('收银完成'),
      asked: [...document.querySelectorAll('.el-message-box')].some((box) => box.getClientRects().length &&
        box.querySelector('.el-message-box__message')?.textContent.trim() === arguments[0]) }`, FULL)
    if (done) return true
    if (asked) {
      await till.keys('Enter')
      await sleep(600)
    }
    return false
  }, STEP)

  test('cash: 取消 sends no save and keeps the settlement, 继续 saves once; the strip goes once a write succeeds', async () => {
    const { due } = await fullAfterFirstRow(26)
    await till.pay()
    await till.answer(`收款 ${due} 元，找零 0 元。`)
    await till.answer(FULL, 'cancel')
    await till.focused('#settle .tender__input')
    await sleep(1000)
    assert.deepEqual(await documents(), [], 'nothing sent')
    assert.equal(await till.js("return !!document.querySelector('#settle') && !document.getElementById('settle').textContent.includes('收银完成')"), true)
    assert.equal(till.entry('settle'), undefined, 'nothing of the settlement on disk')

    await till.keys('F5')
    await till.answer(FULL)
    await till.until('收银完成', "return document.getElementById('settle')?.textContent.includes('收银完成')")
    const list = await documents()
    assert.equal(list.length, 1, 'one document')
    assert.deepEqual((await till.backoffice('retail/record', { id: list[0].id })).accounts, [{ name: '现金', money: Number(due) }])
    assert.ok((await till.strips()).includes(UNKEPT))

    till.disk.free()
    await till.click('.settle-done .el-button--primary')
    await till.scan(goodsCode(27), 1)
    await till.entryIs('the next sale on disk', 'sale', (sale) => sale?.rows.length === 1)
    await till.until('the strip gone', "return ![...document.querySelectorAll('.console-strip')].some((s) => s.textContent.trim() === arguments[0])", UNKEPT)
  })

  test('WeChat: 取消 sends no charge, 继续 charges and saves once', async () => {
    const before = await fullAfterFirstRow(28)
    const { due } = before
    await till.wechat()
    await till.pay()
    await till.scanWallet(PAID_AT_ONCE)
    await till.answer(FULL, 'cancel')
    // a charge sent would be paid at its first status query and booked
    await sleep(1500)
    assert.equal(await till.js("return [...document.querySelectorAll('.scan-pay')].some((d) => d.getClientRects().length > 0)"), true, 'the scan dialog stays')
    assert.deepEqual(await till.tender(), before, 'nothing booked')
    assert.equal(till.entry('wallet'), undefined, 'no charge on disk')

    await till.focused('.scan-pay__code')
    await till.keys('Enter')
    // paid and booked, then the save asks as well
    await goOnUntilDone()
    const list = await documents()
    assert.equal(list.length, 1, 'one document')
    assert.deepEqual((await till.backoffice('retail/record', { id: list[0].id })).accounts, [{ name: '微信', money: Number(due) }])
  })
})

// Back-office answers the journal cannot take as they are: a held sale with
// one of them still comes back after a kill.
describe('a held sale with an unusual goods name comes back', { timeout: 10 * STEP }, () => {
  let till
  after(async () => { await till?.close() })

  const HUGE = '大'.repeat(5 * 1024 * 1024 / 3) + '尾'
  for (const [label, name, back] of [
    // the journal keeps the first 1,024 characters of a text too long for it
    ['a 5 MB name', HUGE, HUGE.slice(0, 1024)],
    // JSON.stringify writes it as the escape \ud800; stored and read unchanged
    ['a name ending in a lone surrogate', '牛奶\ud800', '牛奶\ud800']
  ]) {
    test(`${label}: held with two more rows, then a kill`, async () => {
      await till?.close()
      till = null
      const code = goodsCode(29)
      till = await Till.open([], { names: { [code]: name } })
      await till.scan(code, 1)
      await till.scan(goodsCode(30), 2)
      await till.scan(goodsCode(31), 3)
      await till.hold(1)
      await till.entryIs('the held sale on disk', 'held', (held) => held?.[0]?.list.length === 3)
      await till.entryIs('the emptied sale on disk', 'sale', (sale) => sale?.rows.length === 0)
      assert.deepEqual(await till.strips(), [])

      await till.restart()
      await till.message('已恢复未完成的销售：挂单 1 笔')
      // the only held sale: F10 takes it up at once
      await till.keys('F10')
      await till.until('the held sale', "return document.querySelectorAll('.row-card').length === 3")
      // compared in the page: a lone surrogate does not cross WebDriver as itself
      assert.equal(await till.js(`const back = String.fromCharCode(...arguments[0])
        return [...document.querySelectorAll('.row-card__title')].filter((t) => t.textContent === back).length`,
      Array.from({ length: back.length }, (_, i) => back.charCodeAt(i))), 1, 'the name as the journal kept it')
    })
  }
})
