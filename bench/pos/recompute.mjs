// Recompute cost of a 1,000-row sale, in Node (no browser, no Vue).
//   node bench/pos/recompute.mjs
// Prints p50 / p95 / max in ms over the runs; no pass or fail.
import { math } from '../../web/core/math.js'
import { createSale } from '../../web/views/pos/sale/document.js'

const ROWS = 1000
const RUNS = 40

const settings = { itx: false, etx: true, digit: 2, price: 'default' }
let n = 0
const sale = createSale({
  math,
  settings: () => settings,
  user: () => ({}),
  uuid: () => `row-${++n}`
})
for (let i = 0; i < ROWS; i++) {
  sale.addChoice({
    id: i, name: `商品${i}`, code: `C${i}`, retail: 10 + (i % 97) / 100, tax: 13, iro: 0.5,
    warehouse: 1, warehouse_data: { name: '总仓' }, category_data: { name: '饮料' },
    spec_list: [], cell_list: [], price_data: [], level_data: []
  })
}

function measure(label, fn) {
  for (let i = 0; i < 5; i++) fn()
  const times = []
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now()
    fn()
    times.push(performance.now() - start)
  }
  times.sort((a, b) => a - b)
  const at = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))].toFixed(2)
  console.log(`${label.padEnd(52)} p50 ${at(0.5)} ms  p95 ${at(0.95)} ms  max ${at(1)} ms`)
}

const { state, calc } = sale
measure(`sale totals over ${ROWS} rows (summary + calc)`, () => sale.remove('none'))
measure(`every row step + totals over ${ROWS} rows`, () => {
  for (const row of state.rows) calc.calcAuto(row)
  calc.sumSale(state.header, state.rows)
})
settings.itx = true
measure(`same, tax-inclusive mode`, () => {
  for (const row of state.rows) calc.calcAuto(row)
  calc.sumSale(state.header, state.rows)
})
