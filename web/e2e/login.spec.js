// Sign-in screen against a mocked back-office.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startHarness, ok, refuse, loginBase, waitMessage, when, TOKEN, VERSION } from './harness.js'

let h
before(async () => { h = await startHarness() })
after(async () => { await h?.stop() })

const withPage = (options, body) => h.session(options, body)

const input = (page, placeholder) => page.getByPlaceholder(placeholder)
const captchaSrc = (page) => page.locator('.login-captcha').getAttribute('src')

async function fillForm(page, { user = 'demo', pwd = 'secret', code = '1234' } = {}) {
  await input(page, '请输入用户账号').fill(user)
  await input(page, '请输入用户密码').fill(pwd)
  await input(page, '请输入验证码').fill(code)
}

test('start: title, version, captcha and the account field focused', async () => {
  await withPage({}, async (page) => {
    await page.locator('.login-box').waitFor()
    assert.equal(await page.title(), '登录')
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg+xml;base64'))
    assert.ok((await page.locator('.login-footer').innerText()).includes(`ERP POS V${VERSION} | COPYRIGHT ©`))
    assert.equal(await page.evaluate(() => document.activeElement?.placeholder), '请输入用户账号')
    const store = JSON.parse((await page.storage()).store)
    assert.equal(store.version, VERSION)
    assert.equal(store.soft.pos, VERSION)
    assert.equal(page.api.calls('login/verify').length, 0, 'no token, no automatic sign-in')
  })
})

test('sign-in posts the form, stores the token and opens the console', async () => {
  const captcha = () => ok({ key: 'K42', img: 'data:image/svg+xml;base64,PHN2Zy8+' })
  await withPage({ api: { 'login/captcha': captcha } }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    await fillForm(page, { user: '收银员', pwd: 'p w' })
    await input(page, '请输入验证码').press('Enter')
    await page.waitForURL(/#\/pos$/)
    const [call] = page.api.calls('login/check')
    assert.equal(call.method, 'POST')
    assert.deepEqual(Object.keys(call.body).sort(), ['code', 'key', 'mode', 'pwd', 'user'])
    assert.equal(call.body.user, '收银员')
    assert.equal(call.body.pwd, 'p w')
    assert.equal(call.body.mode, 'pos')
    assert.equal(call.body.key, 'K42')
    assert.equal(call.body.code, '1234')
    assert.equal((await page.storage()).token, TOKEN)
    assert.equal(page.api.calls('service/base')[0].headers.authorization, `Bearer ${TOKEN}`)
  })
})

test('a refused sign-in keeps account and password and shows a new captcha', async () => {
  await withPage({ api: { 'login/check': () => refuse('验证码错误', 'warning') } }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    const first = await captchaSrc(page)
    await fillForm(page)
    await page.getByRole('button', { name: '安全登录' }).click()
    await waitMessage(page, '验证码错误')
    assert.match(await page.locator('.el-message').first().getAttribute('class'), /el-message--warning/)
    await page.waitForFunction((src) => document.querySelector('.login-captcha').src !== src, first)
    assert.equal(page.api.calls('login/captcha').length, 2)
    assert.equal(await input(page, '请输入用户账号').inputValue(), 'demo')
    assert.equal(await input(page, '请输入用户密码').inputValue(), 'secret')
    assert.equal(await input(page, '请输入验证码').inputValue(), '')
    assert.equal((await page.storage()).token, undefined)
    assert.match(page.url(), /\/(#\/)?$/)
  })
})

test('an empty captcha is refused before anything is sent', async () => {
  await withPage({}, async (page) => {
    await fillForm(page, { code: '' })
    await page.getByRole('button', { name: '安全登录' }).click()
    await page.locator('.el-form-item__error', { hasText: '请输入验证码' }).waitFor()
    await page.waitForTimeout(200)
    assert.equal(page.api.calls('login/check').length, 0)
  })
})

test('a server failure on sign-in leaves the button usable', async () => {
  await withPage({ api: { 'login/check': () => ({ status: 500, body: 'boom' }) } }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    await fillForm(page)
    const button = page.getByRole('button', { name: '安全登录' })
    await button.click()
    await waitMessage(page, '服务器响应错误')
    await page.waitForFunction(() => !document.querySelector('.login-submit').classList.contains('is-loading'))
    page.api.set('login/check', () => ok(TOKEN))
    await button.click()
    await page.waitForURL(/#\/pos$/)
  })
})

test('a stored token signs in automatically after 1 s', async () => {
  await withPage({ token: 'stored' }, async (page) => {
    await waitMessage(page, '自动登录中...')
    assert.equal(page.api.calls('login/verify')[0].headers.authorization, 'Bearer stored')
    await page.waitForURL(/#\/pos$/)
    const timeline = await page.timeline()
    const shown = when(timeline, 'message 自动登录中...')
    const moved = when(timeline, 'hash #/console')
    assert.ok(moved - shown >= 950, `moved on ${moved - shown} ms after the message`)
  })
})

test('a manual sign-in during the automatic one is not pulled back afterwards', async () => {
  await withPage({ token: 'stored', api: { 'login/verify': () => ({ delay: 800, body: ok(true) }) } }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    await fillForm(page)
    await waitMessage(page, '自动登录中...')
    await page.getByRole('button', { name: '安全登录' }).click()
    await page.waitForURL(/#\/pos$/)
    await page.waitForTimeout(1500)
    assert.match(page.url(), /#\/pos$/)
  })
})

test('a token that is not confirmed is dropped without a message', async () => {
  await withPage({ token: 'old', api: { 'login/verify': () => ok(false) } }, async (page) => {
    await page.waitForFunction(() => localStorage.getItem('token') === null)
    await page.waitForTimeout(300)
    assert.deepEqual(await page.messages(), [])
    assert.ok(await page.locator('.login-box').isVisible())
  })
})

test('a newer version offered blocks automatic sign-in, whichever button', async () => {
  for (const button of ['暂不更新', '立即更新']) {
    await withPage({ token: 'stored', api: { 'login/base': () => loginBase('1.0.3') } }, async (page) => {
      const box = page.locator('.el-message-box', { hasText: '检测到新版本，为确保功能正常，请更新后使用。' })
      await box.waitFor()
      assert.match(await box.innerText(), /软件更新/)
      const popup = button === '立即更新' ? page.context().waitForEvent('page') : null
      await box.getByRole('button', { name: button }).click()
      if (popup) {
        const win = await popup
        await win.waitForLoadState()
        assert.equal(win.url(), 'http://127.0.0.1:8780/portal/pos.php')
        assert.equal(await win.evaluate(() => window.opener), null)
      }
      await page.waitForTimeout(1500)
      assert.equal(page.api.calls('login/verify').length, 0)
      assert.match(page.url(), /\/(#\/)?$/)
      assert.equal((await page.storage()).token, 'stored')
    })
  }
})

test('配置 refuses a bad address and reloads 2 s after 保存成功', async () => {
  const bases = ['http://127.0.0.1:8780', 'http://127.0.0.1:8781']
  await withPage({ bases }, async (page) => {
    await page.locator('.login-box').waitFor()
    await page.getByText('配置', { exact: true }).click()
    const box = page.locator('.el-message-box', { hasText: '接口配置' })
    await box.waitFor()
    const field = box.locator('input')
    assert.equal(await field.inputValue(), 'http://127.0.0.1:8780')
    for (const bad of ['http://127.0.0.1:8781/', 'ftp://127.0.0.1', '127.0.0.1:8781']) {
      await field.fill(bad)
      await box.getByRole('button', { name: '确定' }).click()
      await box.locator('.el-message-box__errormsg', { hasText: '接口地址不正确' }).waitFor()
      assert.ok(await box.isVisible())
    }
    await field.fill('http://127.0.0.1:8781')
    await box.getByRole('button', { name: '确定' }).click()
    await waitMessage(page, '保存成功')
    assert.equal(JSON.parse((await page.storage()).store).url, 'http://127.0.0.1:8781')
    assert.ok(page.api.calls().every((c) => c.base === bases[0]), 'the old address until the reload')
    await page.waitForFunction(() => sessionStorage.getItem('__timeline').split('"load ').length > 2, null, { timeout: 8000 })
    const timeline = await page.timeline()
    const saved = when(timeline, 'message 保存成功')
    const reload = when(timeline, 'load', saved)
    assert.ok(reload - saved >= 1950, `reloaded ${reload - saved} ms after 保存成功`)
    await page.locator('.login-box').waitFor()
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    assert.ok(page.api.calls('login/captcha').some((c) => c.base === bases[1]), 'the new address after it')
  })
})

test('配置 cancelled changes nothing', async () => {
  await withPage({}, async (page) => {
    await page.locator('.login-box').waitFor()
    await page.getByText('配置', { exact: true }).click()
    const box = page.locator('.el-message-box', { hasText: '接口配置' })
    await box.locator('input').fill('http://127.0.0.1:9999')
    await box.getByRole('button', { name: '取消' }).click()
    await page.waitForTimeout(300)
    const stored = (await page.storage()).store
    assert.ok(!stored || !stored.includes('9999'))
  })
})

test('退出 asks first, then calls the host exit with code 0', async () => {
  await withPage({}, async (page) => {
    await page.locator('.login-box').waitFor()
    await page.getByText('退出', { exact: true }).click()
    let box = page.locator('.el-message-box', { hasText: '确定要退出吗？' })
    await box.getByRole('button', { name: '取消' }).click()
    await page.waitForTimeout(300)
    // the terminal told the host its customer display setting (on by default),
    // the page's start said no field of it is the scan box, and the screen told
    // it once that it takes keys (no token: no sign-in by itself)
    const display = { key: 'display.use', args: { on: true, monitor: '' } }
    const text = { key: 'view.input', args: { field: 'text' } }
    const ready = { key: 'view.ready', args: { screen: 'sign-in' } }
    assert.deepEqual(await page.hostCalls(), [display, text, ready])
    await page.getByText('退出', { exact: true }).click()
    box = page.locator('.el-message-box', { hasText: '确定要退出吗？' })
    await box.getByRole('button', { name: '退出' }).click()
    await page.waitForFunction(() => sessionStorage.getItem('__host_calls')?.includes('process.exit'))
    assert.deepEqual(await page.hostCalls(), [display, text, ready, { key: 'process.exit', args: { code: 0 } }])
  })
})

test('HTTP 401 on the sign-in screen still drops the token and restarts after 3 s', async () => {
  await withPage({ token: 'expired', api: { 'login/verify': () => ({ status: 401, body: '' }) } }, async (page) => {
    await waitMessage(page, '登录凭证失效')
    await page.waitForFunction(() => sessionStorage.getItem('__timeline').split('"load ').length > 2, null, { timeout: 8000 })
    await page.locator('.login-box').waitFor()
    const timeline = await page.timeline()
    const warned = when(timeline, 'message 登录凭证失效')
    assert.ok(when(timeline, 'token null', warned) - warned >= 2950, 'token kept for 3 s')
    assert.ok(when(timeline, 'load', warned) - warned >= 2950, 'restarted after 3 s')
    assert.equal(new URL(page.url()).pathname, '/')
    assert.equal((await page.storage()).token, undefined)
    assert.equal(page.api.calls('login/verify').length, 1, 'no token, no second verification')
  })
})
