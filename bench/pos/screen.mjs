// Cashier screen timings in headless Chromium: scan → row, Enter → the
// pending line of a scan the back-office has not answered yet (goal: p95
// within a frame, 16 ms), and the goods page.
//   (cd web && npm run build) && node bench/pos/screen.mjs
// Prints figures only. The back-office answers inside the page (a stand-in
// XMLHttpRequest replies in a microtask), so the figures are the screen's own
// work: key handling, the request plumbing, the sale arithmetic and Vue's
// update. Two end points per sample:
//   "dom+layout": the DOM holds the change and a forced layout has run;
//   "next frame": the first frame after that has been produced (adds the wait
//   for the display's frame, up to ~16.7 ms at 60 Hz).
import { pathToFileURL } from 'node:url'
import { startPos, catalogue } from '../../web/e2e/pos-support.js'
import { fastBackoffice, holdScans, ringUp, scanCode, stats } from './fast.mjs'

export const SAMPLES = 30

// Arms a probe: from the next Enter keydown until `changed()` holds.
export function installProbe() {
  window.__arm = (selector, changed) => {
    window.__pending = new Promise((resolve) => {
      let start = 0
      const onKey = (event) => {
        if (event.key === 'Enter') start = performance.now()
      }
      window.addEventListener('keydown', onKey, true)
      const observer = new MutationObserver(() => {
        if (!start || !changed()) return
        observer.disconnect()
        window.removeEventListener('keydown', onKey, true)
        document.body.getBoundingClientRect()
        const dom = performance.now() - start
        requestAnimationFrame(() => setTimeout(() => resolve({ dom, frame: performance.now() - start })))
      })
      observer.observe(document.querySelector(selector), { childList: true, subtree: true, characterData: true })
    })
  }
}

// What a series measures, from Enter on: until the scan's row is on screen,
// or, with the goods lookup held back (a stalled back-office), until its
// pending line is; the held reply is let through after each sample, so every
// sample starts with no line on screen.
export const SERIES = {
  row: { label: 'scan → row', hold: false },
  pending: { label: 'Enter → pending line', hold: true }
}

// Returns the figures too, for printing beside the real window's.
export async function scanSeries(pos, rowsBefore, fast, { label, hold } = SERIES.row) {
  const page = await pos.open({ init: fast })
  await page.evaluate(installProbe)
  const box = await ringUp(page, rowsBefore)
  if (hold) await page.evaluate(holdScans)
  const dom = []
  const frame = []
  for (let i = 0; i < SAMPLES; i++) {
    const rows = rowsBefore + i + 1
    await box.fill(scanCode(rowsBefore + i))
    // armed and awaited in two steps: a key press may overtake a pending evaluate
    if (hold) await page.evaluate(() => window.__arm('.pos-sale__rows', () => document.querySelector('.pos-pending') !== null))
    else await page.evaluate((n) => window.__arm('.pos-sale__rows', () => document.querySelectorAll('.row-card').length === n), rows)
    await page.keyboard.press('Enter')
    const result = await page.evaluate(() => window.__pending)
    dom.push(result.dom)
    frame.push(result.frame)
    if (hold) {
      await page.evaluate(() => window.__release())
      await page.waitForFunction((n) => document.querySelectorAll('.row-card').length === n && !document.querySelector('.pos-pending'), rows)
    }
  }
  await pos.close(page)
  stats(`${label}, ${rowsBefore + 1} rows: dom+layout`, dom)
  stats(`${label}, ${rowsBefore + 1} rows: next frame`, frame)
  return { dom, frame }
}

async function goodsPage(pos, fast) {
  const page = await pos.open({ init: fast })
  await page.locator('.el-pagination .el-select').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '300' }).click()
  await page.waitForFunction(() => document.querySelectorAll('.goods-card').length === 300)
  const dom = []
  const frame = []
  // flip between pages 1 and 2: every change renders 300 new cards
  for (let i = 0; i < 16; i++) {
    const result = await page.evaluate(async (label) => {
      const first = document.querySelector('.goods-card__name').textContent
      const grid = document.querySelector('.pos-goods__grid')
      const start = performance.now()
      const done = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (grid.querySelector('.goods-card__name')?.textContent === first) return
          if (grid.querySelectorAll('.goods-card').length !== 300) return
          observer.disconnect()
          document.body.getBoundingClientRect()
          const dom = performance.now() - start
          requestAnimationFrame(() => setTimeout(() => resolve({ dom, frame: performance.now() - start })))
        })
        observer.observe(grid, { childList: true, subtree: true, characterData: true })
      })
      ;[...document.querySelectorAll('.el-pager li')].find((li) => li.textContent.trim() === label).click()
      return done
    }, i % 2 === 0 ? '2' : '1')
    dom.push(result.dom)
    frame.push(result.frame)
  }
  await pos.close(page)
  stats('goods page of 300 cards: dom+layout', dom)
  stats('goods page of 300 cards: next frame', frame)
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const list = catalogue(700)
  const fast = { fn: fastBackoffice, arg: list }
  const pos = await startPos({ list })
  try {
    for (const rows of [1, 100, 300]) await scanSeries(pos, rows - 1, fast)
    for (const rows of [1, 300]) await scanSeries(pos, rows - 1, fast, SERIES.pending)
    await goodsPage(pos, fast)
  } finally {
    await pos.stop()
  }
}
