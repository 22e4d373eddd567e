// The demo shop for checks that run the built terminal against the real
// devkit servers: the print simulator and the demo back-office that hands the
// terminal that simulator as its print preset, both on free loopback ports.
import { existsSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startListening } from '../../web/e2e/harness.js'

const ROOT = fileURLToPath(new URL('../..', import.meta.url))
const BUILD = process.env.ORVELIN_BUILD || resolve(ROOT, 'out/build')
export const BACKOFFICE = join(BUILD, 'devkit/backoffice/orvelin-backoffice')
export const PRINTER = join(BUILD, 'devkit/printer/orvelin-printer')
export const CAPTCHA = 'ABCD'

// Goods barcode of demo goods i: the EAN-13 of "69" and i in 10 digits.
export function goodsCode(i) {
  const body = `69${String(i).padStart(10, '0')}`
  const sum = [...body].reduce((s, d, k) => s + Number(d) * (k % 2 ? 3 : 1), 0)
  return body + ((10 - (sum % 10)) % 10)
}

// The print simulator writing into `out`; port 0 takes a free one. Every
// line it logs (one per job) goes to `onLine` with the time it came in.
export async function startPrinter({ out, origin, port = 0, onLine }) {
  const printer = await startListening(PRINTER, [
    '--port', String(port), '--out', out, '--allow-origin', origin
  ], 'print simulator')
  if (onLine) {
    let rest = ''
    printer.child.stdout.on('data', (chunk) => {
      const at = Date.now()
      const lines = (rest + chunk).split('\n')
      rest = lines.pop()
      for (const line of lines) onLine(line, at)
    })
  }
  printer.port = Number(new URL(printer.url).port)
  return printer
}

/**
 * Both servers with a fresh shop in `dir`; `printer` as for startPrinter.
 * Resolves { printer, bo }; each has url and stop().
 */
export async function startShop({ dir, origin, printer: options = {}, backoffice = [] }) {
  for (const file of [BACKOFFICE, PRINTER]) {
    if (!existsSync(file)) throw new Error(`${file} is not built (make all)`)
  }
  const printer = await startPrinter({ out: join(dir, 'prints'), origin, ...options })
  try {
    const bo = await startListening(BACKOFFICE, [
      '--port', '0', '--db', join(dir, 'shop.sqlite'), '--allow-origin', origin,
      '--captcha-fixed', CAPTCHA, '--printer', printer.url, ...backoffice
    ], 'demo back-office')
    return { printer, bo }
  } catch (error) {
    await printer.stop()
    throw error
  }
}

// Signs in at the login screen as the demo cashier would.
export async function signInDemo(page, wait = {}) {
  await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/png'), null, wait)
  await page.getByPlaceholder('请输入用户账号').fill('demo')
  await page.getByPlaceholder('请输入用户密码').fill('demo123')
  await page.getByPlaceholder('请输入验证码').fill(CAPTCHA.toLowerCase())
  await page.getByRole('button', { name: '安全登录' }).click()
  await page.waitForURL(/#\/pos$/, wait)
  await page.locator('.console-item[data-name="pos"]').waitFor(wait)
}
