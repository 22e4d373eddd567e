// Against the real demo back-office (devkit) instead of a mock: the sign-in,
// the console's base data and an expired token, across origins with
// credentials. Skipped when the demo server is not built.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startHarness, startListening, signIn, waitMessage } from './harness.js'

const WEB = fileURLToPath(new URL('..', import.meta.url))
const SERVER = process.env.ORVELIN_BACKOFFICE || resolve(WEB, '../out/build/devkit/backoffice/orvelin-backoffice')
const CAPTCHA = '7u3k'

let h
let server
let dir
let address

function startServer(origin) {
  dir = mkdtempSync(join(tmpdir(), 'orvelin-bo-'))
  return startListening(SERVER, [
    '--port', '0', '--db', join(dir, 'demo.sqlite'), '--allow-origin', origin,
    '--captcha-fixed', CAPTCHA, '--demo-password', 'demo123'
  ], 'demo back-office')
}

before(async () => {
  if (!existsSync(SERVER)) return
  h = await startHarness()
  server = await startServer(h.origin)
  address = server.url
})

after(async () => {
  await server?.stop()
  if (dir) rmSync(dir, { recursive: true, force: true })
  await h?.stop()
})

test('signs in with the demo account and loads the console', async (t) => {
  if (!server) return t.skip(`${SERVER} is not built`)
  // the harness mock answers nothing here: bases points it elsewhere
  await h.session({ store: { url: address }, bases: ['http://127.0.0.1:1'] }, async (page) => {
    await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/png'))
    await page.getByPlaceholder('请输入用户账号').fill('demo')
    await page.getByPlaceholder('请输入用户密码').fill('wrong')
    await page.getByPlaceholder('请输入验证码').fill(CAPTCHA)
    await page.getByRole('button', { name: '安全登录' }).click()
    await page.locator('.el-message').first().waitFor()
    // the new captcha empties the answer when it arrives
    await page.waitForFunction(() => document.querySelector('input[placeholder="请输入验证码"]').value === '')
    assert.equal(await page.getByPlaceholder('请输入用户账号').inputValue(), 'demo')
    await page.getByPlaceholder('请输入用户密码').fill('demo123')
    await page.getByPlaceholder('请输入验证码').fill(CAPTCHA)
    await page.getByRole('button', { name: '安全登录' }).click()
    await signIn(page)
    const store = JSON.parse((await page.storage()).store)
    assert.ok(store.user && Object.keys(store.user).length > 0)
    assert.ok(store.sys.fun, 'server settings arrived')
    assert.ok((await page.storage()).token)
    assert.ok((await page.storage()).report, 'print settings seeded')
  })
})

test('a token the server does not know restarts at the sign-in screen', async (t) => {
  if (!server) return t.skip(`${SERVER} is not built`)
  await h.session({ store: { url: address }, token: 'not-a-token', path: '/#/console', bases: ['http://127.0.0.1:1'] }, async (page) => {
    await waitMessage(page, '登录凭证失效')
    await page.locator('.login-box').waitFor({ timeout: 8000 })
    assert.equal((await page.storage()).token, undefined)
  })
})
