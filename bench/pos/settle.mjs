// Settlement dialog timings in headless Chromium.
//   (cd web && npm run build) && node bench/pos/settle.mjs
// Prints figures only. The back-office answers inside the page (see
// fast.mjs), so the figures are the terminal's own work:
//   "F5 → dialog": from the F5 key event until the dialog is shown with the
//   tendered amount focused (goal ≤ 100 ms), at 1 and 300 rows;
//   "keypad → 找零": from the click on a keypad key until 找零金额 shows the
//   new change (goal ≤ 16 ms).
// Each with "dom+layout" (the change is in the DOM and laid out) and "next
// frame" (the first frame after that has been produced).
import { startPos, catalogue } from '../../web/e2e/pos-support.js'
import { fastBackoffice, ringUp, stats } from './fast.mjs'

const SAMPLES = 20

// Probes armed in the page: each resolves window.__pending with the figures
// of the next event of its kind.
function installProbes() {
  const finish = (start, resolve) => {
    document.body.getBoundingClientRect()
    const dom = performance.now() - start
    requestAnimationFrame(() => setTimeout(() => resolve({ dom, frame: performance.now() - start })))
  }
  // F5 until the tendered amount of the dialog has the focus. The screen's
  // key handler came first and the dialog opens in the microtasks after it,
  // before a listener added here runs: the focus may be seen before the key.
  window.__armOpen = () => {
    window.__pending = new Promise((resolve) => {
      let start = 0
      let end = 0
      const settle = () => {
        if (!start || !end) return
        window.removeEventListener('keydown', onKey, true)
        document.removeEventListener('focusin', onFocus, true)
        const dom = end - start
        requestAnimationFrame(() => setTimeout(() => resolve({ dom, frame: performance.now() - start })))
      }
      const onKey = (event) => {
        if (event.key !== 'F5') return
        start = event.timeStamp
        settle()
      }
      const onFocus = (event) => {
        if (!event.target.closest?.('#settle .tender__input')) return
        document.body.getBoundingClientRect()
        end = performance.now()
        settle()
      }
      window.addEventListener('keydown', onKey, true)
      document.addEventListener('focusin', onFocus, true)
    })
  }
  // a keypad click until 找零金额 changes
  window.__armKey = () => {
    window.__pending = new Promise((resolve) => {
      let start = 0
      const target = document.querySelector('#settle .tender__change')
      const before = target.textContent
      const onClick = (event) => {
        if (event.target.closest?.('.tender__key')) start = event.timeStamp
      }
      const observer = new MutationObserver(() => {
        if (!start || target.textContent === before) return
        observer.disconnect()
        window.removeEventListener('click', onClick, true)
        finish(start, resolve)
      })
      window.addEventListener('click', onClick, true)
      observer.observe(target, { childList: true, subtree: true, characterData: true })
    })
  }
}

async function series(pos, rows) {
  const page = await pos.open({ init: fast })
  await page.evaluate(installProbes)
  await ringUp(page, rows)
  const open = { dom: [], frame: [] }
  const key = { dom: [], frame: [] }
  const keypad = (name) => page.locator(`#settle .tender__key[data-key="${name}"]`)
  for (let i = 0; i < SAMPLES; i++) {
    // armed and awaited in two steps: a key press may overtake a pending evaluate
    await page.evaluate(() => window.__armOpen())
    await page.keyboard.press('F5')
    const shown = await page.evaluate(() => window.__pending)
    open.dom.push(shown.dom)
    open.frame.push(shown.frame)
    // a tendered amount above any sale here, then keys that change the change
    await keypad('clear').click()
    for (let k = 0; k < 7; k++) await keypad('9').click()
    for (let k = 0; k < 4; k++) {
      await page.evaluate(() => window.__armKey())
      await keypad(k % 2 === 0 ? '5' : 'back').click()
      const result = await page.evaluate(() => window.__pending)
      key.dom.push(result.dom)
      key.frame.push(result.frame)
    }
    await page.keyboard.press('Escape')
    await page.locator('#settle').waitFor({ state: 'detached' })
  }
  await pos.close(page)
  stats(`F5 → dialog, ${rows} rows: dom+layout`, open.dom)
  stats(`F5 → dialog, ${rows} rows: next frame`, open.frame)
  stats(`keypad → 找零, ${rows} rows: dom+layout`, key.dom)
  stats(`keypad → 找零, ${rows} rows: next frame`, key.frame)
}

const list = catalogue(700)
const fast = { fn: fastBackoffice, arg: list }
const pos = await startPos({ list })
try {
  for (const rows of [1, 300]) await series(pos, rows)
} finally {
  await pos.stop()
}
