// The recompute scenarios of a 1,000-row sale, shared by the Node figures
// (recompute.mjs) and the in-page ones (window.mjs bundles this module and runs
// it in the real window and in Chromium). Plain module: no Vue, no browser.
import { math } from '../../web/core/math.js'
import { createSale } from '../../web/views/pos/sale/document.js'

// Returns [label, times in ms] per scenario.
export function recomputeFigures({ rows = 1000, runs = 40, now = () => performance.now() } = {}) {
  const settings = { itx: false, etx: true, digit: 2, price: 'default' }
  let n = 0
  const sale = createSale({ math, settings: () => settings, user: () => ({}), uuid: () => `row-${++n}` })
  for (let i = 0; i < rows; i++) {
    sale.addChoice({
      id: i, name: `商品${i}`, code: `C${i}`, retail: 10 + (i % 97) / 100, tax: 13, iro: 0.5,
      warehouse: 1, warehouse_data: { name: '总仓' }, category_data: { name: '饮料' },
      spec_list: [], cell_list: [], price_data: [], level_data: []
    })
  }
  const measure = (fn) => {
    for (let i = 0; i < 5; i++) fn()
    const times = []
    for (let i = 0; i < runs; i++) {
      const start = now()
      fn()
      times.push(now() - start)
    }
    return times
  }
  const { state, calc } = sale
  const everyRow = () => {
    for (const row of state.rows) calc.calcAuto(row)
    calc.sumSale(state.header, state.rows)
  }
  const figures = []
  figures.push([`sale totals over ${rows} rows (summary + calc)`, measure(() => sale.remove('none'))])
  figures.push([`every row step + totals over ${rows} rows`, measure(everyRow)])
  settings.itx = true
  figures.push(['same, tax-inclusive mode', measure(everyRow)])
  return figures
}
