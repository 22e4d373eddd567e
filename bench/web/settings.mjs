// Settings dialogs: time from a click on a card until its dialog is on screen,
// the first opening (the view's script fetched then) and later ones.
//   node bench/web/settings.mjs [runs]     (after a web build, see bench/web/run.mjs)
// Each run is a fresh browser context, signed in, on the settings page.
import { loadavg, cpus } from 'node:os'
import { startHarness, ok, signIn, TOKEN } from '../../web/e2e/harness.js'

const RUNS = Number(process.argv[2] ?? 7)
const LATER = 5
const GOALS = { first: 150, later: 50 }
const CARDS = ['用户资料', '打印配置', '主题配置']

// In the page: from the click on a card to the first frame with the dialog laid out.
function watchDialogs() {
  document.addEventListener('click', (event) => {
    if (!event.target.closest?.('.set-card')) return
    const start = performance.now()
    window.__shown = undefined
    const check = () => {
      const box = document.querySelector('.vnode .el-dialog')
      if (box && box.getBoundingClientRect().width > 0) window.__shown = performance.now() - start
      else requestAnimationFrame(check)
    }
    requestAnimationFrame(check)
  }, true)
}

async function openOnce(page, text) {
  await page.locator('.set-card', { hasText: text }).click()
  await page.waitForFunction(() => window.__shown !== undefined)
  const ms = await page.evaluate(() => window.__shown)
  await page.keyboard.press('Escape')
  await page.locator('.vnode').waitFor({ state: 'detached' })
  return ms
}

const h = await startHarness()
const first = Object.fromEntries(CARDS.map((c) => [c, []]))
const later = Object.fromEntries(CARDS.map((c) => [c, []]))
try {
  for (let run = 0; run < RUNS; run++) {
    const page = await h.open({ token: TOKEN, path: null, api: { 'user/info': () => ok({ id: 1, name: '收银员', user: 'cashier' }) } })
    await page.context().addInitScript(watchDialogs)
    await page.goto(h.origin + '/#/console')
    await signIn(page)
    await page.locator('.console-item[data-name="set"]').click()
    await page.locator('.set-card').first().waitFor()
    for (const text of CARDS) {
      first[text].push(await openOnce(page, text))
      for (let i = 0; i < LATER; i++) later[text].push(await openOnce(page, text))
    }
    await h.close(page)
  }
} finally {
  await h.stop()
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
const verdict = (value, goal) => (value <= goal ? 'ok' : 'OVER')
// wall time on a shared machine: read it with the load
console.log(`machine:  ${cpus().length} cores, load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}; served by ${h.kind}`)
for (const text of CARDS) {
  const f = median(first[text])
  const l = median(later[text])
  console.log(`${text}  first opening: median ${f.toFixed(0)} ms, max ${Math.max(...first[text]).toFixed(0)} ms over ${RUNS} runs  (goal <= ${GOALS.first} ms)  ${verdict(f, GOALS.first)}`)
  console.log(`${text}  later openings: median ${l.toFixed(0)} ms, max ${Math.max(...later[text]).toFixed(0)} ms over ${later[text].length}  (goal <= ${GOALS.later} ms)  ${verdict(l, GOALS.later)}`)
}
