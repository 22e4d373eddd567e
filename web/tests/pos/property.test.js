// Random rows through every step against a reference in exact rationals over
// BigInt: inputs are read as integers of minor units, results compared as
// integers of cents (money) or of 10^-D (unit prices).
import { describe, it, expect } from 'vitest'
import { math } from './fixtures.js'
import { createCalc } from '@/views/pos/sale/calc.js'
import { createRowEditor } from '@/views/pos/sale/editor.js'

// --- exact rationals ---------------------------------------------------------
const abs = (x) => (x < 0n ? -x : x)
const gcd = (a, b) => {
  a = abs(a)
  b = abs(b)
  while (b) [a, b] = [b, a % b]
  return a || 1n
}
const q = (n, d = 1n) => {
  if (d < 0n) [n, d] = [-n, -d]
  const g = gcd(n, d)
  return { n: n / g, d: d / g }
}
const add = (a, b) => q(a.n * b.d + b.n * a.d, a.d * b.d)
const sub = (a, b) => q(a.n * b.d - b.n * a.d, a.d * b.d)
const mul = (a, b) => q(a.n * b.n, a.d * b.d)
const div = (a, b) => q(a.n * b.d, a.d * b.n)
const lt = (a, b) => a.n * b.d < b.n * a.d
const eq0 = (a) => a.n === 0n
const pow10 = (k) => 10n ** BigInt(k)

// Decimal text or number → rational, via its integer of minor units.
function dec(value) {
  const text = typeof value === 'number' ? String(value) : value
  if (!/^-?\d+(\.\d+)?$/.test(text)) throw new Error('not plain decimal: ' + text)
  const [whole, frac = ''] = text.replace('-', '').split('.')
  const units = BigInt(whole + frac)
  return q(text.startsWith('-') ? -units : units, pow10(frac.length))
}

// Integer of 10^-k units, ties away from zero.
function units(x, k) {
  const scaled = x.n * pow10(k)
  const whole = abs(scaled) / x.d
  const rest = abs(scaled) % x.d
  const r = 2n * rest >= x.d ? whole + 1n : whole
  return scaled < 0n ? -r : r
}

// Rounding with the 12-place snap: a value within tolerance of its 12-place
// rounding is rounded from there.
function R(x, k) {
  const snapped = q(units(x, 12), pow10(12))
  const g = sub(x, snapped)
  const gap = q(abs(g.n), g.d)
  const mx = q(abs(x.n), x.d)
  const ms = q(abs(snapped.n), snapped.d)
  const big = lt(mx, ms) ? ms : mx
  const rel = mul(big, q(1n, pow10(12)))
  const tol = lt(rel, q(1n, pow10(15))) ? q(1n, pow10(15)) : rel
  return q(units(lt(tol, gap) ? x : snapped, k), pow10(k))
}

const HUNDRED = q(100n)
const ONE = q(1n)
const pct = (r) => div(r, HUNDRED)

// --- reference steps ---------------------------------------------------------
function refPoints(row) {
  row.integral = R(mul(row.tpt, row.iro), 2)
}
const ref = {
  calcPrice(row, D) {
    row.tpe = R(mul(row.price, add(ONE, pct(row.tax))), D)
    row.dsc = R(mul(mul(row.price, row.nums), pct(row.discount)), 2)
    row.total = R(sub(mul(row.price, row.nums), row.dsc), 2)
    row.tat = R(mul(row.total, pct(row.tax)), 2)
    row.tpt = add(row.total, row.tat)
    refPoints(row)
  },
  calcTpe(row, D) {
    row.price = R(div(row.tpe, add(ONE, pct(row.tax))), D)
    row.tpt = R(mul(mul(row.tpe, row.nums), sub(ONE, pct(row.discount))), 2)
    row.tat = R(div(mul(row.tpt, pct(row.tax)), add(ONE, pct(row.tax))), 2)
    row.total = sub(row.tpt, row.tat)
    row.dsc = R(mul(mul(row.price, row.nums), pct(row.discount)), 2)
    refPoints(row)
  },
  calcDsc(row) {
    row.total = R(sub(mul(row.price, row.nums), row.dsc), 2)
    row.tat = R(mul(row.total, pct(row.tax)), 2)
    row.tpt = add(row.total, row.tat)
    refPoints(row)
  },
  calcTotal(row, D) {
    if (eq0(row.total) || eq0(row.nums) || eq0(sub(row.discount, HUNDRED))) {
      for (const f of ['total', 'tat', 'tpt', 'dsc', 'price', 'tpe']) row[f] = q(0n)
    } else {
      row.tat = R(mul(row.total, pct(row.tax)), 2)
      row.tpt = add(row.total, row.tat)
      row.dsc = R(div(mul(row.total, pct(row.discount)), sub(ONE, pct(row.discount))), 2)
      row.price = R(div(add(row.total, row.dsc), row.nums), D)
      row.tpe = R(mul(row.price, add(ONE, pct(row.tax))), D)
    }
    refPoints(row)
  },
  calcTpt(row, D) {
    if (eq0(row.tpt) || eq0(row.nums) || eq0(sub(row.discount, HUNDRED))) {
      for (const f of ['total', 'tat', 'tpt', 'dsc', 'price', 'tpe']) row[f] = q(0n)
    } else {
      row.tat = R(mul(div(row.tpt, add(ONE, pct(row.tax))), pct(row.tax)), 2)
      row.total = sub(row.tpt, row.tat)
      row.tpe = R(div(div(row.tpt, sub(ONE, pct(row.discount))), row.nums), D)
      row.price = R(div(row.tpe, add(ONE, pct(row.tax))), D)
      row.dsc = R(mul(mul(row.price, row.nums), pct(row.discount)), 2)
    }
    refPoints(row)
  }
}

// --- random inputs -----------------------------------------------------------
function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
// A decimal text below `max` with at most `places` decimals.
function decimalText(rand, max, places) {
  const k = Math.floor(rand() * (places + 1))
  const n = Math.floor(rand() * max * 10 ** k)
  return k === 0 ? String(n) : (n / 10 ** k).toFixed(k)
}
function randomRow(rand) {
  const edge = rand() < 0.1
  return {
    price: decimalText(rand, edge ? 2 : 5000, 4),
    tpe: decimalText(rand, 5000, 4),
    nums: rand() < 0.5 ? String(1 + Math.floor(rand() * 20)) : decimalText(rand, 1000, 4),
    discount: rand() < 0.2 ? '0' : rand() < 0.05 ? '100' : decimalText(rand, 100, 2),
    tax: rand() < 0.3 ? '0' : decimalText(rand, 30, 2),
    iro: rand() < 0.5 ? '0' : decimalText(rand, 5, 2),
    total: decimalText(rand, 50000, 2),
    tpt: decimalText(rand, 50000, 2),
    dsc: decimalText(rand, 100, 2),
    cellData: '',
    cellList: []
  }
}

const MONEY = ['dsc', 'total', 'tat', 'tpt', 'integral']
const PRICES = ['price', 'tpe']

function compare(actual, expected, D, context) {
  for (const f of [...MONEY, ...PRICES]) {
    const k = MONEY.includes(f) ? 2 : 4
    const got = dec(actual[f])
    // the stored double must be the exact decimal, not merely close to it
    expect(got.d <= pow10(k) && pow10(k) % got.d === 0n, `${f} has more than ${k} places: ${actual[f]} ${context}`).toBe(true)
    const want = units(expected[f], k)
    expect(units(got, k), `${f} ${context}`).toBe(want)
    expect(units(expected[f], k + 20) === want * pow10(20), `reference ${f} not on the grid ${context}`).toBe(true)
  }
}

const NUMERIC = ['price', 'tpe', 'nums', 'discount', 'tax', 'iro', 'total', 'tpt', 'dsc']
const toRef = (row) => Object.fromEntries(NUMERIC.map((k) => [k, dec(row[k])]))

// Thousands of decimal evaluations: allow for a busy machine.
const SLOW = 60000

describe('row steps against the exact reference', () => {
  const steps = ['calcPrice', 'calcTpe', 'calcDsc', 'calcTotal', 'calcTpt']
  for (const step of steps) {
    it(`${step}: 1500 random rows exact to the cent`, () => {
      const rand = rng(step.length * 7919)
      for (let i = 0; i < 1500; i++) {
        const D = Math.floor(rand() * 5)
        const calc = createCalc(math, () => ({ digit: D }))
        const input = randomRow(rand)
        const row = { ...input }
        calc[step](row)
        const expected = toRef(input)
        ref[step](expected, D)
        compare(row, expected, D, `${step} D=${D} ${JSON.stringify(input)}`)
      }
    }, SLOW)
  }

  it('entry prices from a base price, either price leading', () => {
    const rand = rng(99)
    for (let i = 0; i < 1500; i++) {
      const D = Math.floor(rand() * 5)
      const itx = rand() < 0.5
      const calc = createCalc(math, () => ({ digit: D, itx }))
      const { price: base, tax } = randomRow(rand)
      const row = { tax }
      calc.entryPrice(row, base)
      const P = dec(base)
      const t = dec(tax)
      const [lead, other] = itx ? ['tpe', 'price'] : ['price', 'tpe']
      const want = itx ? R(div(P, add(ONE, pct(t))), D) : R(add(P, div(mul(P, t), HUNDRED)), D)
      expect(row[lead]).toBe(base)
      expect(units(dec(row[other]), 4), `${other} base=${base} tax=${tax} D=${D}`).toBe(units(want, 4))
    }
  }, SLOW)

  it('step chains through the editor keep every amount exact', () => {
    const rand = rng(42)
    const fields = ['price', 'tpe', 'nums', 'discount', 'dsc', 'total', 'tax', 'tpt']
    for (let i = 0; i < 300; i++) {
      const D = Math.floor(rand() * 5)
      const itx = rand() < 0.5
      const settings = { digit: D, itx, etx: true, price: 'default' }
      const start = randomRow(rand)
      const editor = createRowEditor({ math, settings: () => settings }, { customer: '' }, { ...start, specData: '', serialType: false })
      const row = editor.state.row
      const mirror = toRef(start)
      for (let s = 0; s < 6; s++) {
        const field = fields[Math.floor(rand() * fields.length)]
        const value = randomRow(rand)[field]
        row[field] = value
        editor.change(field)
        mirror[field] = dec(value)
        if (field === 'dsc') {
          const gross = mul(mirror.price, mirror.nums)
          if (lt(gross, mirror.dsc)) mirror.dsc = q(0n)
          mirror.discount = lt(q(0n), mirror.price) && lt(q(0n), mirror.nums) ? R(mul(div(mirror.dsc, gross), HUNDRED), 2) : q(0n)
          ref.calcDsc(mirror)
        } else if (field === 'tax') {
          if (itx) mirror.price = R(div(mirror.tpe, add(ONE, pct(mirror.tax))), D)
          else mirror.tpe = R(add(mirror.price, div(mul(mirror.price, mirror.tax), HUNDRED)), D)
          ref[itx ? 'calcTpe' : 'calcPrice'](mirror, D)
        } else if (field === 'nums' || field === 'discount') {
          ref[itx ? 'calcTpe' : 'calcPrice'](mirror, D)
        } else {
          ref[{ price: 'calcPrice', tpe: 'calcTpe', total: 'calcTotal', tpt: 'calcTpt' }[field]](mirror, D)
        }
        compare(row, mirror, D, `chain ${i} step ${s} ${field}=${value} itx=${itx} D=${D}`)
      }
    }
  }, SLOW)

  it('sale totals: sums in list order, discount dropped above the total', () => {
    const rand = rng(7)
    for (let i = 0; i < 300; i++) {
      const calc = createCalc(math, () => ({ digit: 2 }))
      const rows = Array.from({ length: 1 + Math.floor(rand() * 40) }, () => ({
        tpt: decimalText(rand, 2000, 2),
        integral: decimalText(rand, 200, 2)
      }))
      const header = { discount: decimalText(rand, 20000, 2), cbc: decimalText(rand, 50, 2) }
      const before = { ...header }
      calc.sumSale(header, rows)
      const total = rows.reduce((acc, r) => add(acc, dec(r.tpt)), q(0n))
      const points = rows.reduce((acc, r) => add(acc, dec(r.integral)), q(0n))
      const discount = lt(total, dec(before.discount)) ? q(0n) : dec(before.discount)
      const actual = add(sub(total, discount), dec(before.cbc))
      expect(units(dec(header.total), 2)).toBe(units(total, 2))
      expect(units(dec(header.integral), 2)).toBe(units(points, 2))
      expect(units(dec(header.discount), 2)).toBe(units(discount, 2))
      expect(units(dec(header.actual), 2)).toBe(units(actual, 2))
    }
  }, SLOW)
})
