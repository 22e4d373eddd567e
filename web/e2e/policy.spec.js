// The content's headers as the terminal sends them, and every screen at work
// under its policy: a policy violation fails the page (see harness close).
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:http'
import { startHarness, ok } from './harness.js'

let h
before(async () => { h = await startHarness() })
after(async () => { await h?.stop() })

// One raw HTTP exchange with the content listener, headers as written.
function exchange(head) {
  const { port } = new URL(h.origin)
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path: head.path, method: head.method ?? 'GET',
      headers: head.headers, setHost: false }, (res) => {
      res.resume()
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, raw: res.rawHeaders }))
    })
    req.on('error', reject)
    req.end()
  })
}

test('every answer forbids type sniffing; pages forbid plugins, <base> and framing', async (t) => {
  if (h.kind !== 'tool') return t.skip('served without the content tool: no policy headers')
  const host = new URL(h.origin).host
  const cases = [
    // [what, request, status, policy prefix or null]
    ['start document', { path: '/', headers: { host } }, 200, "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; script-src 'self' 'sha256-"],
    ['route', { path: '/console', headers: { host } }, 200, "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; script-src 'self' 'sha256-"],
    ['icon', { path: '/favicon.ico', headers: { host } }, 200, null],
    ['picture', { path: '/static/img/pos/steps.png', headers: { host } }, 200, null],
    ['another host', { path: '/', headers: { host: 'evil.example' } }, 421, null],
    ['another method', { path: '/', method: 'DELETE', headers: { host } }, 405, null],
    ['two Host headers', { path: '/', headers: [['Host', host], ['Host', host]] }, 400, null],
    ['two Host headers, one elsewhere', { path: '/', headers: [['Host', host], ['Host', 'evil.example']] }, 400, null],
  ]
  for (const [what, head, status, policy] of cases) {
    const headers = Array.isArray(head.headers) ? head.headers.flat() : head.headers
    const res = await exchange({ ...head, headers })
    assert.equal(res.status, status, what)
    const sniff = res.raw.filter((_, i) => i % 2 === 0 && res.raw[i].toLowerCase() === 'x-content-type-options')
    assert.equal(sniff.length, 1, what)
    assert.equal(res.headers['x-content-type-options'], 'nosniff', what)
    if (policy) {
      assert.ok(res.headers['content-security-policy'].startsWith(policy), `${what}: ${res.headers['content-security-policy']}`)
      assert.match(res.headers['content-security-policy'], /; style-src 'self' 'nonce-\d+'$/, what)
    } else {
      assert.equal(res.headers['content-security-policy'], undefined, what)
    }
  }
})

const input = (page, placeholder) => page.getByPlaceholder(placeholder)

test('signing in and opening every screen and dialog raises no policy violation', async () => {
  await h.session({ api: { 'user/info': () => ok({ id: 1, name: '收银员' }) } }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg'))
    await input(page, '请输入用户账号').fill('收银员')
    await input(page, '请输入用户密码').fill('secret')
    await input(page, '请输入验证码').fill('1234')
    await input(page, '请输入验证码').press('Enter')
    await page.waitForURL(/#\/pos$/)
    for (const name of ['retail', 'customer', 'goods', 'stock', 'set', 'pos']) {
      await page.locator(`.console-item[data-name="${name}"]`).click()
      await page.waitForURL(new RegExp(`#/${name}$`))
    }
    await page.locator('.console-item[data-name="set"]').click()
    for (const text of ['用户资料', '打印配置', '主题配置']) {
      await page.locator('.set-card', { hasText: text }).click()
      const dialog = page.locator('.el-dialog', { hasText: text }).last()
      await dialog.waitFor()
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'hidden' })
    }
    await page.locator('.set-card', { hasText: '关于程序' }).click()
    await page.locator('.el-message-box .el-button').last().click()
    await page.locator('.el-message-box').waitFor({ state: 'hidden' })
    // The cashier screen's own dialogs: customer lookup and held sales.
    await page.locator('.console-item[data-name="pos"]').click()
    await page.waitForURL(/#\/pos$/)
    await page.keyboard.press('F4')
    await page.locator('.el-dialog, .el-drawer').last().waitFor()
    await page.keyboard.press('Escape')
    const violations = await page.evaluate(() => window.__CSP__ ?? [])
    assert.deepEqual(violations, [])
  })
})

test('a page of another origin cannot show the terminal in a frame', { timeout: 60000 }, async (t) => {
  if (h.kind !== 'tool') return t.skip('served without the content tool: no policy headers')
  const context = await h.browser.newContext()
  try {
    const page = await context.newPage()
    await page.route('http://127.0.0.1:8781/**', (route) => route.fulfill({
      contentType: 'text/html', body: `<iframe src="${h.origin}/"></iframe>`
    }))
    await page.goto('http://127.0.0.1:8781/host.html')
    await page.waitForTimeout(1000)
    const inner = page.frames().find((f) => f !== page.mainFrame())
    const shown = await inner.evaluate(() => !!document.querySelector('#app')).catch(() => false)
    assert.equal(shown, false, inner.url())
  } finally {
    await context.close()
  }
})
