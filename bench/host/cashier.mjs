// The cashier of the window benchmarks: keys and a scanner through
// WebKitWebDriver, mouse clicks at an element's place, the sign-in, and a
// timer inside the page from a key until the screen shows what it should.
// `cashier.host` is set once the test host runs.
import { until } from '../../tests/window/harness.mjs'
import { CAPTCHA } from '../../tests/fullstack/shop.js'
import { quietPause, swaps } from './renewals.mjs'

export const STEP = 30000
export const KEY = { Enter: '\uE007', Escape: '\uE00C', Control: '\uE009', F4: '\uE034', F5: '\uE035', F8: '\uE038', F9: '\uE039', F10: '\uE03A', F12: '\uE03C' }

// Times inside the page from a key (keydown) until `test` holds, checked at
// every change of the document, every focus change and every frame. The test
// is a function's source, so that the page builds it (no eval under the
// page's policy is needed).
function installProbe() {
  window.__dayArm = (key, test) => {
    window.__dayTime = new Promise((resolve) => {
      let start = 0
      let done = false
      const check = () => {
        if (done || !start || !test()) return
        done = true
        const dom = performance.now() - start
        observer.disconnect()
        removeEventListener('keydown', onKey, true)
        removeEventListener('focusin', check, true)
        resolve(dom)
      }
      const onKey = (event) => {
        if (event.key !== key || start) return
        start = performance.now()
        const frame = () => { check(); if (!done) requestAnimationFrame(frame) }
        requestAnimationFrame(frame)
      }
      const observer = new MutationObserver(check)
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true })
      addEventListener('keydown', onKey, true)
      addEventListener('focusin', check, true)
    })
  }
}

// Row n shows s scans and no scan waits for its reply (page source).
export const rowDone = (n, s) => `() => {
  const rows = document.querySelectorAll('.row-card')
  return !document.querySelector('.pos-pending') && rows.length === ${n} &&
    rows[${n - 1}].querySelector('.row-card__count').textContent.trim() === '${s}'
}`

export const cashier = {
  host: null,
  sessionSwaps: 0,  // the host's swaps when the WebDriver session was opened
  unpaused: [],     // times of swaps found between two steps, not in a pause
  nested: false,
  onNewPage: null,  // what a benchmark sets up again in a page a renewal brought

  // The driver's session ends with the web process it drove. When the host
  // swapped in a new view between two steps (the page was quiet), the step
  // fails: a new session, the page's timer again, and the step once more.
  async survive(step) {
    try {
      return await step()
    } catch (error) {
      if (cashier.nested || !/no such window|invalid session id|no such frame/i.test(error.message)) throw error
      await until('the swap in the host log', () => swaps(cashier.host).length > cashier.sessionSwaps, 5000).catch(() => { throw error })
      cashier.sessionSwaps = swaps(cashier.host).length
      cashier.unpaused.push(Date.now())
      await cashier.host.newSession()
      await cashier.installProbe()
      await cashier.onNewPage?.()
      return step()
    }
  },

  js: (script, ...args) => cashier.survive(() => cashier.host.execute(script, ...args)),
  wait: (what, script, ...args) => until(what, () => cashier.js(script, ...args).catch(() => false), STEP),

  actions: (list) => cashier.survive(() => cashier.host.wd.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: list }] })),
  press: (...names) => cashier.actions(names.flatMap((n) => [{ type: 'keyDown', value: KEY[n] ?? n }, { type: 'keyUp', value: KEY[n] ?? n }])),

  // A scanner: each character 5 ms after the one before, then Enter.
  scanner(code) {
    const list = []
    for (const c of code + KEY.Enter) list.push({ type: 'keyDown', value: c }, { type: 'keyUp', value: c }, { type: 'pause', duration: 5 })
    return cashier.actions(list)
  },

  // A click of the mouse in the middle of the element `css`, once it is there.
  // Pointer actions at a place, not WebDriver's element click: the driver keeps
  // every element it has handed out for the life of the page, and a day of
  // settlement dialogs found that way would stay in memory.
  async click(css) {
    const at = await until(`the element ${css}`, () => cashier.js(`const box = document.querySelector(arguments[0])?.getBoundingClientRect()
      return box && box.width > 0 ? { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) } : null`, css).catch(() => null), STEP)
    await cashier.survive(() => cashier.host.clickAt(at))
  },

  // Points the terminal at the back-office, signs in as the demo user and
  // waits for the goods; the page's timer is installed after.
  async signIn(url) {
    await cashier.js("localStorage.setItem('store', JSON.stringify({ url: arguments[0] })); location.reload()", url)
    await cashier.wait('the sign-in form', "return !!document.querySelector('.login-captcha')?.src.startsWith('data:image/png')")
    for (const [placeholder, text] of [['请输入用户账号', 'demo'], ['请输入用户密码', 'demo123'], ['请输入验证码', CAPTCHA]]) {
      const element = await cashier.host.wd.send('POST', '/element', { using: 'css selector', value: `input[placeholder="${placeholder}"]` })
      await cashier.host.wd.send('POST', `/element/${Object.values(element)[0]}/value`, { text })
    }
    await cashier.press('Enter')
    await cashier.wait('the goods', "return document.querySelectorAll('.goods-card').length > 0")
    await cashier.installProbe()
  },

  installProbe: () => cashier.js(`(${installProbe})()`),

  // A cashier's pause, long enough for the host's quiet moment; the page's
  // timer is installed again in a page a renewal brought. Resolves with the
  // swaps of the pause.
  async pause() {
    const swapped = await quietPause(cashier.host)
    if (swapped.length) {
      cashier.sessionSwaps = swaps(cashier.host).length
      await cashier.installProbe()
      await cashier.onNewPage?.()
    }
    return swapped
  },

  // Milliseconds from `key` until the page source `test` holds, for what
  // `send` types.
  // A swap on the way times the whole again.
  timed(key, test, send) {
    return cashier.survive(async () => {
      cashier.nested = true
      try {
        await cashier.js(`window.__dayArm(arguments[0], ${test})`, key)
        await send()
        return await cashier.host.executeAsync('window.__dayTime.then(arguments[arguments.length - 1])')
      } finally {
        cashier.nested = false
      }
    })
  }
}
