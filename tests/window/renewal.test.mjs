// The cashier screen's web process renewed while the terminal runs: the real
// program under the virtual display against the demo back-office, driven by
// keys, clicks and scans. The test host's SIGUSR2 asks for a renewal at the
// next quiet moment (as a budget passed would); the host's log says when it
// prepared, dropped and swapped in a new view.
import { execFileSync } from 'node:child_process'
import { rmSync } from 'node:fs'
import { after, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { pixelsApart, until, windowPicture } from './harness.mjs'
import { goodsCode } from '../fullstack/shop.js'
import { STEP, Till } from './till.mjs'

// Two quiet seconds instead of five keep the cases short.
const ENGINE = { ORVELIN_ENGINE: 'renew=0 renew-quiet=2' }

const count = (text, pattern) => (text.match(pattern) ?? []).length
const renewals = (till) => count(till.host.stderr, /renewed the web process of the terminal/g)
const preparations = (till) => count(till.host.stderr, /renewing the web process of the terminal/g)

function askRenewal(till) {
  process.kill(till.host.proc.pid, 'SIGUSR2')
}

// Resolves once the host has swapped in the n-th new view; the driver's
// session went with the old view's web process, so a new one is opened.
async function renewed(till, n) {
  await until(`renewal ${n}`, () => renewals(till) >= n, STEP)
  await till.host.newSession()
  await till.cashierScreen()
}

// What the cashier sees beyond the rows: the mode, category and goods page,
// where the focus is, and any message or notice.
function view(till) {
  return till.js(`return {
    placeholder: document.querySelector('.pos-goods__search input.el-input__inner').placeholder,
    category: document.querySelector('.pos-goods__tabs .el-tabs__item.is-active')?.textContent.trim(),
    page: document.querySelector('.pos-goods__pager .el-pager .is-active')?.textContent.trim(),
    first: document.querySelector('.pos-goods .goods-card__name')?.textContent.trim(),
    focus: !!document.activeElement?.closest('.pos-goods__search'),
    messages: [...document.querySelectorAll('.el-message')].map((m) => m.textContent.trim()),
    signIn: !!document.querySelector('.login-captcha')
  }`)
}

describe('the web process renewed under the cashier', { timeout: 12 * STEP }, () => {
  let till
  after(async () => { await till?.close() })

  test('asked while quiet: the same screen in a new web process, never a blank frame or a notice', async () => {
    till = await Till.open([], { env: ENGINE })
    await till.scan(goodsCode(10), 1)
    await till.hold(1)
    await till.scan(goodsCode(6), 1)
    await till.scan(goodsCode(8), 2)
    await till.customer('KH0001', '张三')
    // another category, its second goods page, and the name search
    await till.click('.pos-goods__tabs .el-tabs__item:nth-child(3)')
    await till.click('.pos-goods__pager .btn-next')
    await till.until('page 2', "return document.querySelector('.pos-goods__pager .el-pager .is-active')?.textContent.trim() === '2'")
    await till.keys('F2')
    await till.focused('.pos-goods__search')
    await till.entryIs('the sale on disk', 'sale', (sale) => sale?.rows.length === 2)
    await sleep(2500)  // the category's message has gone
    const before = { screen: await till.screen(), view: await view(till) }
    assert.equal(before.view.placeholder, '商品名称/编号/条码')
    const [web] = till.host.webProcesses()
    const window = till.host.xWindow()
    const first = windowPicture(window, { keep: true })

    askRenewal(till)
    const pictures = []
    // a picture blocks this process's loop: the host's log is read between them
    const picture = async () => {
      pictures.push(windowPicture(window, { keep: true }))
      await sleep(1)
    }
    while (renewals(till) === 0 && pictures.length < 400) await picture()
    for (let i = 0; i < 5; ++i) await picture()
    const changes = pictures.map((p) => pixelsApart(first.file, p.file))
    for (const p of [first, ...pictures]) rmSync(p.file, { force: true })
    assert.ok(pictures.every((p) => p.colours > 16 && !p.notice), 'never blank, never the notice')
    assert.ok(changes.every(({ apart, of }) => apart < of / 100), `never another screen: ${JSON.stringify(changes.slice(-8))}`)

    await renewed(till, 1)
    assert.deepEqual({ screen: await till.screen(), view: await view(till) }, before)
    const now = till.host.webProcesses()
    assert.equal(now.length, 1, 'the old web process is gone')
    assert.notEqual(now[0], web, 'a new web process')

    // it goes on as a cashier expects: a scan, and the held sale
    await till.keys('F1')
    await till.scan(goodsCode(9), 3)
    await till.entryIs('the third row on disk', 'sale', (sale) => sale?.rows.length === 3)
  })

  test('asked while the settlement dialog is open: renewed only once it has closed', async () => {
    await till.settle()
    askRenewal(till)
    await sleep(5000)
    assert.equal(preparations(till), 1, 'nothing prepared while the dialog is open')
    await till.keys('Escape')
    await till.until('the dialog closed', "return !document.querySelector('#settle .tender__input')?.offsetParent")
    await renewed(till, 2)
    assert.equal((await till.screen()).rows.length, 3)
  })

  test('a scan while the new view is prepared: it is dropped, and the sale is renewed later with the row once', async () => {
    const rows = (await till.screen()).rows.length
    const before = preparations(till)
    askRenewal(till)
    await until('the preparation', () => preparations(till) > before, STEP)
    await till.scan(goodsCode(12), rows + 1)
    await until('the prepared view dropped', () => /dropped the prepared view: stale/.test(till.host.stderr), STEP)
    await renewed(till, 3)
    const after = (await till.screen()).rows
    assert.equal(after.length, rows + 1, `one row more: ${JSON.stringify(after)}`)
    assert.equal(after.filter((row) => row.endsWith(' × 1')).length, after.length)
  })

  test('a scanner burst at any moment around a swap lands each code exactly once', async () => {
    await till.keys('F12')
    await till.until('an empty sale', "return document.querySelectorAll('.row-card').length === 0")
    for (let i = 0; i < 20; ++i) {
      const done = renewals(till)
      const prepared = preparations(till)
      askRenewal(till)
      await until('the preparation', () => preparations(till) > prepared, STEP)
      // from the start of the preparation to well after the swap
      await sleep(Math.floor(Math.random() * 4500))
      execFileSync('xdotool', ['type', '--delay', '5', goodsCode(20 + i)])
      execFileSync('xdotool', ['key', 'Return'])
      await until(`renewal ${done + 1}`, () => renewals(till) > done, STEP)
      await till.host.newSession()
      await till.until(`${i + 1} rows`, "return document.querySelectorAll('.row-card').length === arguments[0] && !document.querySelector('.pos-pending')", i + 1)
      const rows = (await till.screen()).rows
      assert.ok(rows.every((row) => row.endsWith(' × 1')), `try ${i}: ${JSON.stringify(rows)}`)
      assert.equal(await till.js("return document.querySelector('.pos-goods__search input.el-input__inner').value"), '', `try ${i}: the box is empty`)
    }
  })
})

describe('a renewal that cannot wait', { timeout: 4 * STEP }, () => {
  let till
  after(async () => { await till?.close() })

  test('over twice the budget with the cashier never quiet: the notice for the gap, then the sale back', async () => {
    // a budget of 1 MB, sampled every second, forced after a second over twice its room
    till = await Till.open([], { env: { ORVELIN_ENGINE: 'renew=1 renew-settle=0 renew-sample=1 renew-force=1' } })
    await till.scan(goodsCode(6), 1)
    await till.scan(goodsCode(8), 2)
    const before = await till.screen()
    // Dialogs shown one after another (each leaves some memory behind), never
    // a quiet moment, until the host ends the process; then the window's pictures.
    const window = till.host.xWindow()
    const forced = () => /renewing the web process of the terminal by ending it/.test(till.host.stderr)
    const dialogOpen = (open) => until(open ? 'the dialog' : 'the dialog closed', () => till.js(
      "return !!document.querySelector('#settle .tender__input')?.offsetParent").then((shown) => shown === open), 5000)
    for (let i = 0; i < 60 && !forced(); ++i) {
      try {
        await till.keys('F5')
        await dialogOpen(true)
        await till.keys('Escape')
        await dialogOpen(false)
      } catch {
        break  // the process went under the driver's session
      }
    }
    const pictures = []
    for (let i = 0; i < 300 && !pictures.some((p) => p.notice); ++i) pictures.push(windowPicture(window))
    for (let i = 0; i < 300 && pictures.at(-1).notice; ++i) pictures.push(windowPicture(window))
    assert.ok(forced(), 'the host ended the web process')
    assert.ok(pictures.some((p) => p.notice), 'the notice shows for the gap')
    assert.ok(pictures.every((p) => p.colours > 16), 'never a blank window')
    await till.host.newSession()
    await till.cashierScreen()
    await till.until('the rows back', "return document.querySelectorAll('.row-card').length === 2")
    assert.deepEqual((await till.screen()).rows, before.rows)
    assert.doesNotMatch(till.host.stderr, /the top document is not the terminal/)
  })
})
