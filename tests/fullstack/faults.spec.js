// The counter while the demo back-office is slow, stopped or loses answers:
// one signed-in page of the built terminal against the real back-office and
// print simulator. Between the cases the back-office is started again on the
// same port with the same shop, with the fault options of the next case
// (--stall PATH=MS, --drop PATH). The cashier only types, scans, presses keys
// and clicks; the test reads the back-office to learn prices and to count
// documents, and reads the page's timeline (messages, the connection strip,
// Enter) to learn when the cashier saw what.
import { describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { when } from '../../web/e2e/harness.js'
import {
  answer, backofficeReader, closeShop, goodsCode, journey, openShop, seenProblems, signInDemo, startBackoffice, watch
} from './shop.js'

const WAIT = { timeout: 30000 }
const STEP_TIMEOUT = 60000
// a scanner types a character every 5 ms and ends with Enter
const SCANNER = { delay: 5 }
// what the terminal's strip and messages say
const SLOW = '服务器响应缓慢…'
const DOWN = '无法连接服务器'
const BACK = '已重新连接服务器'
// a failed request of the page, as the browser reports it
const failedRequest = (path) => new RegExp(`(failed: (GET|POST) \\S+/api/${path}\\b|Failed to load resource: net::ERR_)`)

// what openShop started, the back-office as started last
let shop
let page
let token
const problems = []

const api = (path, query) => backofficeReader(shop.bo.url, token).api(path, query)
const documents = async () => (await api('retail/list', { page: 1, size: 1 })).total

const rows = () => page.locator('.row-card')
const pending = () => page.locator('.pos-pending')
const strip = () => page.locator('.console-strip')
const search = () => page.locator('.pos-goods__search input.el-input__inner')
const dialog = () => page.locator('#settle')

// Ends the back-office at once, as a crash or a pulled cable would: its port
// refuses connections straight away (a SIGTERM stop first waits for the
// browser's kept-alive connections to time out).
async function kill() {
  const { child } = shop.bo
  if (child.exitCode !== null || child.signalCode !== null) return
  const ended = new Promise((resolve) => child.once('exit', resolve))
  child.kill('SIGKILL')
  await ended
}

// 应收金额 as the settlement dialog shows it, once it shows.
async function due() {
  const text = await dialog().locator('.tender__due').innerText(WAIT)
  return Number(/应收金额：(-?[\d.]+)/.exec(text)[1])
}

// The back-office again on its port, with the shop it had and `options`.
async function start(options = []) {
  const { dir, h, printer, bo } = shop
  shop.bo = await startBackoffice({ dir, origin: h.origin, printer: printer.url, port: bo.port, options })
}

async function restart(options = []) {
  await kill()
  await start(options)
}

// The scanner: the code at scanner speed into the search box, then Enter.
async function scan(code) {
  await search().pressSequentially(code, SCANNER)
  await page.keyboard.press('Enter')
}

// Runs in every document before the page: the connection strip's text and
// each Enter go into the harness's timeline ("strip <text>", "key Enter").
function recordStrip() {
  const log = (what) => {
    const list = JSON.parse(sessionStorage.getItem('__timeline') || '[]')
    list.push([Date.now(), what])
    sessionStorage.setItem('__timeline', JSON.stringify(list))
  }
  let shown = ''
  new MutationObserver(() => {
    const text = document.querySelector('.console-strip')?.textContent.trim() ?? ''
    if (text !== shown) log(`strip ${(shown = text)}`)
  }).observe(document, { childList: true, subtree: true, characterData: true })
  window.addEventListener('keydown', (event) => { if (event.key === 'Enter') log('key Enter') }, true)
}

// The timeline from `from` on.
const timeline = async (from) => (await page.timeline()).filter(([t]) => t >= from)
// when the strip went (after `from`)
const stripGone = (list, from = 0) => list.find(([t, what]) => t > from && what === 'strip ')?.[0]
const messagesOf = (list) => list.filter(([, what]) => what.startsWith('message ')).map(([, what]) => what.slice(8))

// Requests of the page to an API path, counted from now on.
function requestsTo(path) {
  const seen = []
  page.on('request', (req) => { if (new URL(req.url()).pathname === `/api/${path}`) seen.push(req) })
  return seen
}

// An empty sale with its message, so that each case starts from one.
async function emptySale() {
  await page.keyboard.press('F12')
  await page.waitForFunction(() => !document.querySelector('.row-card, .pos-pending'), null, WAIT)
}

before(async () => {
  shop = await openShop('faults')
  page = shop.page
  await page.context().addInitScript(recordStrip)
  watch(page, problems)
  await page.goto(`${shop.h.origin}/`)
  await signInDemo(page, WAIT)
  token = (await page.storage()).token
  await page.locator('.goods-card').first().waitFor(WAIT)
}, { timeout: STEP_TIMEOUT })

after(() => shop && closeShop(shop))

const step = journey({ problems: () => seenProblems(page, problems), clear: () => { problems.length = 0 }, timeout: STEP_TIMEOUT })

describe('the counter with the back-office slow, stopped or losing answers', () => {
  step('重新加载 on the settings page ends on the cashier, also when the back-office was gone at the reload', async () => {
    // whether the back-office is stopped before the click and started again
    // once the reloaded page has found it gone
    for (const gone of [false, true]) {
      const from = Date.now()
      const bases = requestsTo('service/base')
      await page.locator('.console-item[data-name="set"]').click()
      await page.waitForURL(/#\/set$/, WAIT)
      if (gone) await kill()
      await page.locator('.set-card', { hasText: '重新加载' }).click()
      if (gone) {
        await strip().filter({ hasText: DOWN }).waitFor(WAIT)
        assert.match(page.url(), /#\/set$/)
        assert.deepEqual((await page.locator('.console-item').allInnerTexts()).map((t) => t.trim()), ['退出'])
        await start()
      }
      await page.waitForURL(/#\/pos$/, WAIT)
      await page.locator('.goods-card').first().waitFor(WAIT)
      const list = await timeline(from)
      const reloaded = when(list, 'load #/set')
      assert.ok(reloaded, `reloaded on #/set: ${JSON.stringify(list)}`)
      assert.ok(when(list, 'hash #/pos', reloaded), `then on #/pos: ${JSON.stringify(list)}`)
      assert.equal(bases.length, gone ? 2 : 1, 'base data asked for')
      assert.equal(await page.locator('.console-item').count(), 7, 'the whole menu')
    }
  }, { expected: [failedRequest('(service/base|login/base)')] })

  step('back-office stopped: a scan shows the strip at once; started again, the strip goes, 已重新连接服务器 once, the next scan works', async () => {
    const code = goodsCode(26)
    const from = Date.now()
    await kill()
    const failure = page.waitForEvent('requestfailed', (req) => req.url().includes('/api/service/goodsScan'))
    await scan(code)
    await failure
    const failedAt = Date.now()
    await strip().filter({ hasText: DOWN }).waitFor(WAIT)
    const down = when(await timeline(from), `strip ${DOWN}`)
    assert.ok(down - failedAt <= 1000, `the strip came ${down - failedAt} ms after the failed request`)
    assert.match(await strip().innerText(), /^无法连接服务器（最后一次成功 \d\d:\d\d:\d\d）$/)
    // the line goes, the code comes back to the box, and no message pops up
    await pending().waitFor({ state: 'detached', ...WAIT })
    assert.equal(await search().inputValue(), code)
    assert.equal(await rows().count(), 0)
    assert.deepEqual(messagesOf(await timeline(from)), [])

    await start()
    const startedAt = Date.now()
    await strip().waitFor({ state: 'detached', timeout: 10000 })
    const gone = stripGone(await timeline(startedAt))
    assert.ok(gone - startedAt <= 6000, `the strip went ${gone - startedAt} ms after the back-office was back`)
    await page.locator('.el-message--success', { hasText: BACK }).first().waitFor(WAIT)
    // Enter tries the code that came back to the box again
    await search().press('Enter')
    await rows().first().waitFor(WAIT)
    assert.equal(await search().inputValue(), '')
    assert.deepEqual(messagesOf(await timeline(from)), [BACK], 'told once')
    await emptySale()
  }, { expected: [failedRequest('(service/goodsScan|login/base)')] })

  step('back-office stalled 5 s on goods lookups: three scans of one code are three pending lines, then one row of 3', async (t) => {
    await restart(['--stall', 'service/goodsScan=5000'])
    // Chromium's HTTP cache lets one request for an address out at a time: the
    // three lookups of one code would reach the back-office one after another
    // (answered after 5, 10 and 15 s). The terminal's engine sends them
    // together; with the cache off Chromium does too.
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Network.enable')
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true })
    t.after(() => cdp.detach().catch(() => {}))
    const code = goodsCode(26)
    const from = Date.now()
    for (let i = 0; i < 3; i++) await scan(code)
    await page.waitForFunction(() => document.querySelectorAll('.pos-pending').length === 3, null, WAIT)
    assert.equal(await rows().count(), 0)
    for (const text of await pending().allInnerTexts()) assert.match(text, new RegExp(`${code}\\s*查询中…`))
    assert.equal(await pending().locator('.is-loading').count(), 3, 'each with its spinner')
    // slow: told after 2 s, gone once answered
    await strip().filter({ hasText: SLOW }).waitFor(WAIT)
    await rows().first().waitFor(WAIT)
    await pending().first().waitFor({ state: 'detached', ...WAIT })
    await rows().first().locator('.row-card__count', { hasText: '3' }).waitFor(WAIT)
    assert.equal(await rows().count(), 1)
    await strip().waitFor({ state: 'detached', ...WAIT })
    const list = await timeline(from)
    const firstEnter = when(list, 'key Enter')
    const slow = when(list, `strip ${SLOW}`)
    assert.ok(slow - firstEnter >= 2000 && slow - firstEnter < 4000, `the strip said ${SLOW} ${slow - firstEnter} ms after the first Enter`)
    assert.ok(stripGone(list, slow) - firstEnter >= 5000, 'the strip stays until the answers are in')
    assert.deepEqual(messagesOf(list), [], 'no message')
    await emptySale()
  })

  step('F5 and F12 50 ms after a scan answered 400 ms later act on the sale with that row', async () => {
    await restart(['--stall', 'service/goodsScan=400'])
    const code = goodsCode(46)
    const { goods } = await api('service/goodsScan', { value: code, serial: 1 })
    await scan(code)
    await sleep(50)
    assert.deepEqual([await pending().count(), await rows().count()], [1, 0], 'still looking the code up')
    await page.keyboard.press('F5')
    assert.equal(await due(), Number(goods.retail), 'the row is in what is due')
    assert.equal(await rows().count(), 1)
    await page.keyboard.press('Escape')
    await dialog().waitFor({ state: 'detached', ...WAIT })

    const from = Date.now()
    await scan(goodsCode(66))
    await sleep(50)
    assert.equal(await pending().count(), 1, 'still looking the code up')
    await page.keyboard.press('F12')
    await page.locator('.el-message--success', { hasText: '重置完成' }).first().waitFor(WAIT)
    // the reply came before the reset, and nothing lands after it
    await sleep(600)
    assert.deepEqual([await rows().count(), await pending().count()], [0, 0])
    assert.deepEqual(messagesOf(await timeline(from)), ['重置完成'])
  })

  // The back-office keeps its connections alive and loses the save's answer on
  // whichever one carries it. Chromium sends a request again by itself when a
  // kept-alive connection closes without an answer, a POST too: one F5 makes
  // two documents before the page hears of anything (WebKitGTK does not: the
  // window test). The terminal still asks before it sends the save again.
  step('a save whose answer is lost on a kept-alive connection: Chromium sends it again by itself; the next F5 asks; 取消 adds nothing, 再次保存 sends it again', async () => {
    await restart(['--drop', 'retail/save'])
    const before = await documents()
    const saves = requestsTo('retail/save')
    await scan(goodsCode(86))
    await rows().first().waitFor(WAIT)
    await page.keyboard.press('F5')
    const tender = dialog().locator('.tender__input input')
    await tender.waitFor(WAIT)
    const amount = await tender.inputValue()
    const dropped = page.waitForEvent('requestfailed', (req) => req.url().includes('/api/retail/save'))
    await page.keyboard.press('F5')
    const sentFrom = new Date()
    await answer(page, `收款 ${amount} 元，找零 0 元。`, '确定')
    await dropped
    await strip().filter({ hasText: DOWN }).waitFor(WAIT)
    const resent = await documents() - before
    assert.ok(resent >= 2, `one save made ${resent} documents: Chromium sent it again by itself`)
    assert.equal(saves.length, 1, 'the page sent it once')

    const question = (at) => `上一次保存（${at}）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。确定再次保存吗？`
    const box = page.locator('.el-message-box')
    const collected = async () => dialog().getByLabel('收款金额', { exact: true }).inputValue()
    // [button, documents added at the least, saves the page sent]
    const cases = [['取消', 0, 1], ['再次保存', 1, 2]]
    for (const [button, added, sent] of cases) {
      const had = await documents()
      await page.keyboard.press('F5')
      await box.waitFor(WAIT)
      assert.equal(await box.locator('.el-message-box__title').innerText(), '提示')
      const text = await box.locator('.el-message-box__message').innerText()
      const at = /上一次保存（(\d\d):(\d\d):(\d\d)）/.exec(text)
      assert.ok(at, text)
      assert.equal(text, question(at.slice(1).join(':')))
      const sentAt = new Date(sentFrom)
      sentAt.setHours(Number(at[1]), Number(at[2]), Number(at[3]))
      assert.ok(Math.abs(sentAt - sentFrom) < 10000, `the time of the save, ${at[0]}`)
      assert.deepEqual((await box.locator('.el-message-box__btns button').allInnerTexts()).map((t) => t.trim()).sort(), ['再次保存', '取消'].sort())
      const failure = sent > saves.length ? page.waitForEvent('requestfailed', (req) => req.url().includes('/api/retail/save')) : null
      await answer(page, '没有收到服务器的答复', button)
      await failure
      // the sale and its payment stay as they were
      assert.equal(await collected(), amount, button)
      assert.equal(await due(), 0)
      assert.equal(await rows().count(), 1)
      await sleep(200)
      assert.equal(saves.length, sent, `${button}: saves sent`)
      const now = await documents()
      if (added) assert.ok(now >= had + added, `${button}: ${now - had} documents added`)
      else assert.equal(now, had, `${button}: no document added`)
    }
    // the money taken is dropped only after the cashier agrees
    await page.keyboard.press('Escape')
    await answer(page, '存在收款情况，关闭后该单据将作废，确定关闭吗？', '确定')
    await dialog().waitFor({ state: 'detached', ...WAIT })
    assert.equal(await rows().count(), 0)
  }, { expected: [failedRequest('(retail/save|login/base)')] })
})
