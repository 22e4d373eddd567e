// The customer display on the second of two monitors (start_two_monitors in
// display.sh: DUMMY0 left, the cashier's; DUMMY1 right): the real program
// against the demo shop, driven by scans and keys as a cashier would; the
// test reads what the display shows from the test host's report.
import { execFile, execFileSync } from 'node:child_process'
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'
import { until } from './harness.mjs'
import { goodsCode } from '../fullstack/shop.js'
import { PAID_AT_ONCE, STEP, Till } from './till.mjs'

const MONITOR = { x: 1920, y: 0, width: 1920, height: 1080 }
const SHOP = 'Orvelin 演示门店'
const flat = (text) => text.replace(/\s+/g, '')
const amount = (value) => String(Number(value))

const xrandr = (...args) => execFileSync('xrandr', args)
const unplug = () => xrandr('--output', 'DUMMY1', '--off')
// as plug_second_monitor in display.sh: the monitors asked for again, so the server tells its clients
const plug = () => {
  xrandr('--output', 'DUMMY1', '--mode', '1920x1080', '--pos', '1920x0')
  xrandr('--listmonitors')
}

// What the host reported of its display since it last opened one.
function display(host) {
  const lines = host.lines.map((l) => l.line)
  const opened = lines.lastIndexOf('orvelin-testhost: display opened')
  const closed = lines.lastIndexOf('orvelin-testhost: display closed')
  if (opened < 0 || closed > opened) return null
  const texts = lines.slice(opened).filter((l) => l.startsWith('orvelin-testhost: display text '))
  const [text = '', internals = '', handler = ''] = texts.length ? JSON.parse(texts.at(-1).slice(31)) : []
  return { text: flat(text), internals, handler }
}

function showing(host, what, ...parts) {
  return until(`the display to show ${what}`, () => {
    const now = display(host)
    return now && parts.every((part) => now.text.includes(flat(part))) && now
  }, STEP).catch((error) => {
    throw new Error(`${error.message}; it shows ${JSON.stringify(display(host)?.text)}`)
  })
}

const windowName = (id) => execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim()
const displayWindow = (host) => host.xWindows().find((id) => windowName(id) === '客显屏') ?? null

function geometry(id) {
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1])
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') }
}

const activeWindow = () =>
  promisify(execFile)('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { encoding: 'utf8' }).then(({ stdout }) => Number(/0x[0-9a-f]+/.exec(stdout)?.[0] ?? 0))

describe('the customer display', { timeout: 10 * STEP }, () => {
  let till
  let sampler
  const focusSeen = new Set()  // every window the WM had active while the cashier worked
  let shown                    // the display's X window
  before(async () => {
    till = await Till.open()
    await till.cashierScreen()
    sampler = setInterval(() => activeWindow().then((id) => focusSeen.add(id), () => {}), 50)
  })
  after(async () => {
    clearInterval(sampler)
    await till?.close()
  })

  const rows = () => till.js("return [...document.querySelectorAll('.row-card')].map((card) => card.querySelector('.row-card__title').textContent.trim())")

  test('opens full-screen on the second monitor, without decorations or the bridge, in a web process of its own', async () => {
    await showing(till.host, 'the welcome with the shop', SHOP, '欢迎光临')
    shown = await until('the display window', () => displayWindow(till.host), STEP)
    assert.deepEqual(geometry(shown), MONITOR)
    const main = till.host.xWindow()
    assert.notEqual(main, shown)
    assert.ok(geometry(main).x < MONITOR.x, 'the cashier keeps the first monitor')
    const props = execFileSync('xprop', ['-id', shown, '_NET_WM_STATE', 'WM_HINTS', '_MOTIF_WM_HINTS'], { encoding: 'utf8' })
    assert.match(props, /_NET_WM_STATE_FULLSCREEN/)
    assert.match(props, /accepts input or input focus: False/)
    const { internals, handler } = display(till.host)
    assert.deepEqual([internals, handler], ['undefined', 'undefined'])
    assert.equal(till.host.webProcesses().length, 2, 'the cashier screen and the display each have a web process')
  })

  test('scans: the rows, the item count and the total', async () => {
    await till.scan(goodsCode(8), 1)
    const [first] = await rows()
    await showing(till.host, 'the first row', first, '×1', '共1件', '合计')
    await till.scan(goodsCode(8), 1)
    await showing(till.host, 'the count-up', first, '×2', '共2件')
    await till.scan(goodsCode(12), 2)
    const [, second] = await rows()
    const total = await till.js("return /总计：\\s*([\\d.]+)/.exec(document.querySelector('.pos-sale__summary').textContent)[1]")
    await showing(till.host, 'both rows and the total', first, second, '共3件', `合计￥${amount(total)}`)
    // each row at what it adds to the total, tax included, as the cashier's card shows it
    const cards = await till.js("return [...document.querySelectorAll('.row-card__tpt')].map((e) => e.textContent.replace(/[^\\d.]/g, ''))")
    await showing(till.host, 'the rows at their price-tax totals', ...cards.map((yuan) => `￥${amount(yuan)}`))
    // web/pictures/display.sh: the picture in web/README.md
    if (process.env.ORVELIN_DISPLAY_PICTURE) {
      await sleep(500)  // the highlight's repaint
      execFileSync('import', ['-window', shown, '-resize', '960x540', process.env.ORVELIN_DISPLAY_PICTURE])
    }
  })

  test('a cash settlement: due and received, then the change with the thanks, then the welcome', async () => {
    await till.settle()
    const { due } = await till.tender()
    await showing(till.host, 'the amount due', `应收￥${amount(due)}`, '已收￥0')
    const given = Math.ceil(Number(due)) + 10
    await till.pay(given)
    await till.until('the cash box', "return document.querySelectorAll('.el-message-box__message').length > 0")
    await till.keys('Enter')
    const change = amount((given - Number(due)).toFixed(2))
    await showing(till.host, 'the thanks with the change', '谢谢惠顾', `应收￥${amount(due)}`, `已收￥${given}`, `找零￥${change}`)
    await till.click('.settle-done button:last-child')
    await till.until('the sale reset', "return document.querySelectorAll('.row-card').length === 0")
    await showing(till.host, 'the welcome again', SHOP, '欢迎光临')
  })

  test('a WeChat Pay payment: the code asked for, then the thanks', async () => {
    await till.scan(goodsCode(16), 1)
    await till.settle()
    const { due } = await till.tender()
    await till.wechat()
    await till.pay()
    await showing(till.host, 'the request for the code', '请出示微信付款码', `应收￥${amount(due)}`)
    await till.scanWallet(PAID_AT_ONCE)
    await showing(till.host, 'the thanks', '谢谢惠顾')
    assert.ok(!display(till.host).text.includes('找零'), 'no change on a wallet payment')
    await till.click('.settle-done button:last-child')
    await showing(till.host, 'the welcome again', '欢迎光临')
  })

  test('never took the focus while the cashier typed', async () => {
    assert.ok(focusSeen.size > 0, 'the active window was sampled')
    assert.ok(!focusSeen.has(Number(shown)), 'the display was never the active window')
    assert.ok(focusSeen.has(Number(till.host.xWindow())), 'the cashier window was')
  })

  test('unplugging the second monitor closes the display, plugging it in opens it again', async () => {
    const before = till.host.webProcesses()
    unplug()
    try {
      await until('the display closed', () => display(till.host) === null && displayWindow(till.host) === null, STEP)
      await until('its web process to end', () => before.some((pid) => !till.host.webProcesses().includes(pid)), STEP)
      await till.scan(goodsCode(17), 1)
    } finally {
      plug()
    }
    const [name] = await rows()
    await showing(till.host, 'the sale on screen', name, '共1件')
    assert.deepEqual(geometry(await until('the display window', () => displayWindow(till.host), STEP)), MONITOR)
    await till.keys('F12')
  })

  test('one monitor: no display window', async () => {
    unplug()
    try {
      await till.restart()
      await sleep(3000)  // time enough for a display to come, were there one
      assert.equal(displayWindow(till.host), null)
      assert.ok(!till.host.lines.some((l) => l.line === 'orvelin-testhost: display opened'))
    } finally {
      plug()
    }
    await showing(till.host, 'the welcome once a monitor is plugged in', SHOP, '欢迎光临')
  })
})
