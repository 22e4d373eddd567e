// Start-up: start document, routes and titles, the error page, the content
// security policy, and a page without the host.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startHarness, TOKEN } from './harness.js'

let h
before(async () => { h = await startHarness() })
after(async () => { await h?.stop() })

const withPage = (options, body) => h.session(options, body)

test('the start document as served', async () => {
  await withPage({ path: null }, async (page) => {
    const res = await page.goto(h.origin + '/')
    assert.equal(res.status(), 200)
    const html = await res.text()
    assert.match(html, /<html lang="zh-cn">/)
    assert.match(html, /<title>POS<\/title>/)
    assert.match(html, /user-scalable=no/)
    assert.match(html, /<link rel="icon" href="\/favicon.ico">/)
    assert.equal((html.match(/<style\b/g) ?? []).length, 1)
    assert.match(html, /应用加载中\.\.\./)
    const scripts = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)]
    assert.equal(scripts.length, 1)
    assert.match(scripts[0][0], /type="module"/)
    assert.match(scripts[0][0], /src="\.\/static\/js\/index-[\w-]+\.js"/)
    assert.equal(scripts[0][1], '')
    if (h.kind === 'tool') {
      const policy = res.headers()['content-security-policy']
      const nonce = /'nonce-(\d+)'/.exec(policy)?.[1]
      assert.ok(nonce, policy)
      assert.match(html, new RegExp(`<style nonce="${nonce}">`))
    }
    const head = (path) => page.evaluate(async (p) => {
      const r = await fetch(p)
      return { status: r.status, type: r.headers.get('content-type') }
    }, path)
    // with request routing on, Chromium drops a bare /favicon.ico request
    assert.deepEqual(await head('/favicon.ico?check'), { status: 200, type: 'image/vnd.microsoft.icon' })
    for (const img of ['login/bg.png', 'logo/black.png', 'logo/white.png', 'pos/steps.png', 'error/404.png']) {
      assert.deepEqual(await head(`/static/img/${img}`), { status: 200, type: 'image/png' }, img)
    }
  })
})

// The placeholder is what a cashier sees while the scripts run: the style
// sheets must not hold back its first paint, yet apply before the form shows.
test('the placeholder is painted while the style sheets are on their way; the form comes styled', async () => {
  await withPage({ path: null }, async (page) => {
    let release
    const held = new Promise((resolve) => { release = resolve })
    await page.route('**/static/css/*.css', async (route) => {
      await held
      await route.continue()
    })
    await page.goto(h.origin + '/', { waitUntil: 'commit' })
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0)
    assert.equal(await page.locator('.app-loading-text').innerText(), '应用加载中...')
    await page.waitForTimeout(300)
    assert.equal(await page.locator('.login-box').count(), 0)
    release()
    await page.locator('.login-box').waitFor()
    assert.equal(await page.locator('.login-box').evaluate((box) => getComputedStyle(box).maxWidth), '360px')
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('link[data-start-style]')].map((l) => l.media)), ['all'])
  })
})

test('a style sheet that cannot load does not keep the sign-in screen away', async () => {
  await withPage({ path: null }, async (page) => {
    await page.route('**/static/css/*.css', (route) => route.abort())
    await page.goto(h.origin + '/')
    await page.locator('input[placeholder="请输入用户账号"]').waitFor()
    await page.unrouteAll({ behavior: 'ignoreErrors' })
  })
})

test('routes set the title; no fragment is the sign-in screen', async () => {
  await withPage({}, async (page) => {
    await page.locator('.login-box').waitFor()
    assert.equal(await page.title(), '登录')
  })
})

test('an unknown route shows the error page, whose link restarts at sign-in', async () => {
  await withPage({ path: '/#/nothing' }, async (page) => {
    await page.locator('.error img').waitFor()
    assert.match(page.url(), /#\/error$/)
    assert.equal(await page.title(), 'error')
    await page.waitForFunction(() => document.querySelector('.error img').naturalWidth > 0)
    assert.match(await page.locator('.error').innerText(), /页面资源不存在\s*返回首页/)
    await page.getByText('返回首页').click()
    await page.locator('.login-box').waitFor()
    assert.match(new URL(page.url()).hash, /^(#\/)?$/)
    assert.equal(await page.title(), '登录')
  })
})

test('#/console alone moves on to the cashier once the base data is in', async () => {
  await withPage({ path: '/#/console', token: TOKEN }, async (page) => {
    await page.waitForURL(/#\/pos$/)
    assert.equal(await page.title(), '收银')
  })
})

test('#/pos shows the cashier inside the console', async () => {
  await withPage({ path: '/#/pos', token: TOKEN }, async (page) => {
    await page.locator('.console-bar').waitFor()
    assert.equal(await page.title(), '收银')
    await page.waitForURL(/#\/pos$/)
  })
})

test('the page starts without the host and the theme comes from AppStore', async () => {
  await withPage({ path: null, store: { theme: { dark: true, style: 'green' } } }, async (page) => {
    await page.addInitScript(() => {
      delete window.__HOST_INTERNALS__
      delete window.__HOST_OS_INFO__
    })
    await page.goto(h.origin + '/')
    await page.locator('.login-box').waitFor()
    await page.waitForFunction(() => document.documentElement.getAttribute('theme') === 'green')
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true)
    assert.equal(await page.evaluate(() => typeof window.__HOST_INTERNALS__), 'undefined')
    await page.getByText('退出', { exact: true }).click()
    await page.locator('.el-message-box').getByRole('button', { name: '退出' }).click()
    await page.waitForTimeout(300)
    assert.ok(await page.locator('.login-box').isVisible())
  })
})

test('a content security policy violation fails the page', async (t) => {
  if (h.kind !== 'tool') return t.skip('the stand-in server sends no policy')
  const page = await h.open({})
  await page.locator('.login-box').waitFor()
  await page.evaluate(() => {
    const style = document.createElement('style')
    style.textContent = 'body { color: red }'
    document.head.appendChild(style)
  })
  await page.waitForFunction(() => window.__CSP__.length > 0)
  await assert.rejects(h.close(page), /CSP/)
})
