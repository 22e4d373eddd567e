// Console frame: base data, menu by permission, kept-alive modules, embedded
// back-office pages, logout and an expired sign-in.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startHarness, ok, refuse, baseInfo, signIn, waitMessage, when, TOKEN } from './harness.js'

let h
before(async () => { h = await startHarness() })
after(async () => { await h?.stop() })

const withPage = (options, body) => h.session({ token: TOKEN, path: '/#/console', ...options }, body)

async function waitFor(check, timeout = 5000) {
  const end = Date.now() + timeout
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time')
    await new Promise((r) => setTimeout(r, 50))
  }
}

const menu = (page) => page.locator('.console-item').allInnerTexts()
const item = (page, name) => page.locator(`.console-item[data-name="${name}"]`)
const frame = (page) => page.locator('.browser iframe:visible')

test('base data goes to AppStore and the console opens the cashier', async () => {
  await withPage({}, async (page) => {
    await signIn(page)
    assert.equal(await page.title(), '收银')
    assert.match(await item(page, 'pos').getAttribute('class'), /active/)
    const store = JSON.parse((await page.storage()).store)
    const info = baseInfo()
    for (const key of ['sys', 'user', 'category', 'warehouse', 'role', 'field']) assert.deepEqual(store[key], info[key], key)
    assert.equal(store.soft.key, 'k')
    assert.equal(store.soft.version, '2.0.0')
    assert.equal(page.api.calls('service/base')[0].headers.authorization, `Bearer ${TOKEN}`)
    assert.deepEqual(JSON.parse((await page.storage()).report), info.sys.report)
    assert.equal(await page.locator('.console-logo').getAttribute('src'), 'http://127.0.0.1:8780/storage/oem/white.png')
  })
})

test('an existing "report" entry survives a new sign-in', async () => {
  const mine = { pos: { scene: 'wss', add: '10.1.1.1', port: '9' } }
  await withPage({ report: mine }, async (page) => {
    await signIn(page)
    assert.deepEqual(JSON.parse((await page.storage()).report), mine)
  })
})

test('menus follow the permissions', async () => {
  const cases = [
    [{ fun: { customer: { see: true }, goods: { see: true }, stock: { see: true } } }, ['收银', '单据', '客户', '商品', '库存', '设置', '退出']],
    [{ fun: { customer: { see: true }, goods: { see: false }, stock: { see: true } } }, ['收银', '单据', '客户', '库存', '设置', '退出']],
    [{ fun: { customer: { see: true }, stock: { see: true } } }, ['收银', '单据', '客户', '库存', '设置', '退出']],
    [{}, ['收银', '单据', '设置', '退出']]
  ]
  for (const [role, want] of cases) {
    await withPage({ api: { 'service/base': () => ok(baseInfo({ role })) } }, async (page) => {
      await signIn(page)
      assert.deepEqual((await menu(page)).map((t) => t.trim()), want, JSON.stringify(role))
    })
  }
})

test('refused base data: message, only logout, no module', async () => {
  await withPage({ api: { 'service/base': () => refuse('账号已停用') } }, async (page) => {
    await waitMessage(page, '账号已停用')
    assert.deepEqual((await menu(page)).map((t) => t.trim()), ['退出'])
    assert.match(page.url(), /#\/console$/)
    assert.equal(await page.locator('.console-body').innerText(), '')
  })
})

test('modules are kept alive while the console lives', async () => {
  await withPage({}, async (page) => {
    await signIn(page)
    // mark the cashier view's element: the same element must come back
    await page.waitForFunction(() => document.querySelector('.console-body')?.firstElementChild)
    await page.evaluate(() => { document.querySelector('.console-body').firstElementChild.dataset.mark = 'pos' })
    // and what was typed there stays typed
    const typed = page.locator('.console-body [data-mark="pos"] input[type="text"]:not([readonly]):visible').first()
    await typed.fill('kept 123')
    await item(page, 'set').click()
    await page.waitForURL(/#\/set$/)
    assert.equal(await page.title(), '设置')
    await page.locator('.console-body > .set').waitFor()
    await page.evaluate(() => { document.querySelector('.console-body > .set').dataset.mark = 'set' })
    await item(page, 'retail').click()
    await page.waitForURL(/#\/retail$/)
    assert.equal(await page.locator('.console-body [data-mark]').count(), 0, 'kept views are out of the page meanwhile')
    await item(page, 'pos').click()
    await page.waitForURL(/#\/pos$/)
    assert.equal(await page.locator('.console-body [data-mark="pos"]').count(), 1)
    assert.equal(await typed.inputValue(), 'kept 123')
    await item(page, 'set').click()
    assert.equal(await page.locator('.console-body [data-mark="set"]').count(), 1)
  })
})

test('an embedded page: its address, created once, hidden not reloaded', async () => {
  await withPage({}, async (page) => {
    await signIn(page)
    await item(page, 'customer').click()
    await page.waitForURL(/#\/customer$/)
    assert.equal(await page.title(), '客户')
    await frame(page).waitFor()
    const src = await frame(page).getAttribute('src')
    assert.equal(src, `http://127.0.0.1:8780/#/token?key=${TOKEN}&next=/customer&iframe`)
    await waitFor(() => page.api.frames().length === 1)
    await page.evaluate(() => { document.querySelector('.browser iframe').dataset.mark = 'c' })
    await item(page, 'pos').click()
    await page.waitForURL(/#\/pos$/)
    assert.equal(await frame(page).count(), 0, 'hidden while the cashier shows')
    await item(page, 'customer').click()
    await page.waitForURL(/#\/customer$/)
    assert.equal(await page.locator('.browser iframe[data-mark="c"]:visible').count(), 1)
    await page.waitForTimeout(300)
    assert.equal(page.api.frames().length, 1, 'not loaded again')
    await item(page, 'retail').click()
    await page.waitForURL(/#\/retail$/)
    assert.equal(await frame(page).getAttribute('src'), `http://127.0.0.1:8780/#/token?key=${TOKEN}&next=/retail&iframe`)
    assert.equal(await page.locator('.browser iframe').count(), 2)
    await waitFor(() => page.api.frames().length === 2)
  })
})

test('logout asks, drops the token, and a new sign-in builds the pages afresh', async () => {
  await withPage({ path: '/', token: undefined }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    const signInAs = async (user, token) => {
      page.api.set('login/check', () => ok(token))
      await page.getByPlaceholder('请输入用户账号').fill(user)
      await page.getByPlaceholder('请输入用户密码').fill('pw')
      await page.getByPlaceholder('请输入验证码').fill('1')
      await page.getByRole('button', { name: '安全登录' }).click()
      await signIn(page)
    }
    await signInAs('a', 'tok-a')
    await item(page, 'goods').click()
    await frame(page).waitFor()
    assert.match(await frame(page).getAttribute('src'), /key=tok-a&next=\/goods&iframe$/)
    await item(page, 'logout').click()
    const box = page.locator('.el-message-box', { hasText: '确定要退出吗？' })
    await box.getByRole('button', { name: '取消' }).click()
    await page.waitForTimeout(300)
    assert.equal((await page.storage()).token, 'tok-a')
    await item(page, 'logout').click()
    await page.locator('.el-message-box', { hasText: '确定要退出吗？' }).getByRole('button', { name: '退出' }).click()
    await page.locator('.login-box').waitFor()
    assert.equal((await page.storage()).token, undefined)
    assert.ok(JSON.parse((await page.storage()).store).user.id, 'AppStore is not cleared')
    page.api.set('service/base', () => ok(baseInfo({ user: { id: 2, name: 'b' } })))
    await signInAs('b', 'tok-b')
    await item(page, 'goods').click()
    await frame(page).waitFor()
    assert.match(await frame(page).getAttribute('src'), /key=tok-b&next=\/goods&iframe$/)
    assert.equal(JSON.parse((await page.storage()).store).user.id, 2)
  })
})

test('HTTP 401: warning, token removed and back at the sign-in screen after 3 s', async () => {
  await withPage({ api: { 'service/base': () => ({ status: 401, body: '' }) } }, async (page) => {
    await waitMessage(page, '登录凭证失效')
    assert.match(await page.locator('.el-message').first().getAttribute('class'), /el-message--warning/)
    await page.waitForURL((url) => url.pathname === '/' && /^(#\/)?$/.test(url.hash), { timeout: 8000 })
    await page.locator('.login-box').waitFor()
    assert.equal((await page.storage()).token, undefined)
    assert.equal(await page.title(), '登录')
    const timeline = await page.timeline()
    const warned = when(timeline, 'message 登录凭证失效')
    assert.ok(when(timeline, 'token null', warned) - warned >= 2950, 'token kept for 3 s')
    assert.ok(when(timeline, 'load', warned) - warned >= 2950, 'restarted after 3 s')
  })
})

test('a reload on the settings page ends on the cashier', async () => {
  await withPage({ path: '/#/set' }, async (page) => {
    await signIn(page)
    await item(page, 'set').click()
    await page.waitForURL(/#\/set$/)
    await page.reload()
    await signIn(page)
    assert.equal(page.api.calls('service/base').length, 2)
  })
})
