// Row and sale arithmetic shared by the sale document, the row editor and the
// settlement.
// Every amount goes through the decimal math service: values are written into
// an expression as numerals, evaluated, optionally rounded, then kept as numbers.
// The short field names (tpe, tpt, tat, dsc, …) are explained in README.md here.
import Decimal from 'decimal.js'

// A stored value (number or decimal text) as a numeral for an expression.
// Empty text counts as 0; doubles that would print with an exponent are
// expanded; negative values are bracketed so they can follow any operator.
export function numeral(value) {
  let text
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error('not a finite amount: ' + value)
    text = String(value)
    if (/e/i.test(text)) text = new Decimal(value).toFixed()
  } else if (value === '' || value === null || value === undefined) {
    text = '0'
  } else {
    text = String(value).trim()
    if (text === '') text = '0'
  }
  return text[0] === '-' ? '(' + text + ')' : text
}

// At most 12 integer digits: products of two entries stay exact in the
// decimal arithmetic and every result stays a finite number (README.md).
export const patterns = {
  amount: /^\d{1,12}(\.\d{1,4})?$/,
  money: /^\d{1,12}(\.\d{1,2})?$/,
  percent: /^(?:100(?:\.0{1,2})?|\d{1,2}(?:\.\d{1,2})?)$/
}

// An entry that fails its pattern becomes "0" before anything is computed.
export function checked(value, kind) {
  return patterns[kind].test(String(value)) ? value : '0'
}

// The sale's own state is reactive, which the platform's structuredClone
// refuses, so copies go through the utilities' field-by-field clone.
// relative, not @/: the Node benchmark loads the sale's modules without Vite
export { deepClone } from '../../../core/fun.js'

// Production date plus (shelf life − 1) days, both as YYYY-MM-DD.
export function expiry(mfg, qgp) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(mfg))
  if (!m) return ''
  const date = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3] + Number(qgp || 0) - 1))
  const pad = (n) => String(n).padStart(2, '0')
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`
}

// `math` is the decimal math service; `settings()` returns the live terminal
// settings { itx, etx, digit, price } (AppStore sys.fun).
export function createCalc(math, settings) {
  const k = tools(math, settings)
  return { E: k.E, R: k.R, ...forward(k), ...backward(k), ...prices(k), ...totals(k) }
}

// What every calculation uses: numerals, evaluation, the settings, and a
// row's points from its amount.
function tools(math, settings) {
  const N = numeral
  // an expression's value as a number; R rounds it to `places` first
  const E = (expr) => math.done(math.evaluate(expr))
  const R = (expr, places) => math.done(math.round(math.evaluate(expr), places))
  const digit = () => Number(settings().digit) || 0
  const itx = () => !!settings().itx
  const points = (row) => {
    row.integral = R(`${N(row.tpt)}*${N(row.iro)}`, 2)
  }
  return { N, E, R, digit, itx, points }
}

// From a unit price, the discount or the discount amount on to the row's
// amounts.
function forward({ N, E, R, digit, itx, points }) {
  const unitFactor = (row) => {
    if (row.cellData === '' || row.cellData === undefined || row.cellData === null) return 1
    const cell = (row.cellList || []).find((item) => item.id === row.cellData)
    return cell ? cell.nums : 1
  }

  const calcPrice = (row) => {
    const d = digit()
    const price = N(row.price)
    const nums = N(row.nums)
    const tax = N(row.tax)
    row.tpe = R(`${price}*(1+${tax}/100)`, d)
    row.dsc = R(`${price}*${nums}*${N(row.discount)}/100`, 2)
    row.total = R(`${price}*${nums}-${N(row.dsc)}`, 2)
    row.tat = R(`${N(row.total)}*${tax}/100`, 2)
    row.tpt = E(`${N(row.total)}+${N(row.tat)}`)
    points(row)
  }

  const calcTpe = (row) => {
    const d = digit()
    const tpe = N(row.tpe)
    const nums = N(row.nums)
    const tax = N(row.tax)
    const discount = N(row.discount)
    row.price = R(`${tpe}/(1+${tax}/100)`, d)
    row.tpt = R(`${tpe}*${nums}*(1-${discount}/100)`, 2)
    row.tat = R(`${N(row.tpt)}*(${tax}/100)/(1+${tax}/100)`, 2)
    row.total = E(`${N(row.tpt)}-${N(row.tat)}`)
    row.dsc = R(`${N(row.price)}*${nums}*${discount}/100`, 2)
    points(row)
  }

  const calcAuto = (row) => (itx() ? calcTpe(row) : calcPrice(row))

  const calcDsc = (row) => {
    row.total = R(`${N(row.price)}*${N(row.nums)}-${N(row.dsc)}`, 2)
    row.tat = R(`${N(row.total)}*${N(row.tax)}/100`, 2)
    row.tpt = E(`${N(row.total)}+${N(row.tat)}`)
    points(row)
  }

  return { unitFactor, calcPrice, calcTpe, calcAuto, calcDsc }
}

// From an amount back to the unit prices and the discount amount.
function backward({ N, E, R, digit, points }) {
  const zero = (row) => {
    row.total = 0
    row.tat = 0
    row.tpt = 0
    row.dsc = 0
    row.price = 0
    row.tpe = 0
  }

  // A full discount or a zero quantity leaves nothing to divide by.
  const degenerate = (row, field) =>
    Number(row[field]) === 0 || Number(row.nums) === 0 || Number(row.discount) === 100

  const calcTotal = (row) => {
    if (degenerate(row, 'total')) {
      zero(row)
    } else {
      const d = digit()
      const tax = N(row.tax)
      const discount = N(row.discount)
      row.tat = R(`${N(row.total)}*${tax}/100`, 2)
      row.tpt = E(`${N(row.total)}+${N(row.tat)}`)
      row.dsc = R(`${N(row.total)}*(${discount}/100)/(1-${discount}/100)`, 2)
      row.price = R(`(${N(row.total)}+${N(row.dsc)})/${N(row.nums)}`, d)
      row.tpe = R(`${N(row.price)}*(1+${tax}/100)`, d)
    }
    points(row)
  }

  const calcTpt = (row) => {
    if (degenerate(row, 'tpt')) {
      zero(row)
    } else {
      const d = digit()
      const tax = N(row.tax)
      const discount = N(row.discount)
      const nums = N(row.nums)
      row.tat = R(`${N(row.tpt)}/(1+${tax}/100)*${tax}/100`, 2)
      row.total = E(`${N(row.tpt)}-${N(row.tat)}`)
      row.tpe = R(`${N(row.tpt)}/(1-${discount}/100)/${nums}`, d)
      row.price = R(`${N(row.tpe)}/(1+${tax}/100)`, d)
      row.dsc = R(`${N(row.price)}*${nums}*${discount}/100`, 2)
    }
    points(row)
  }

  return { calcTotal, calcTpt }
}

// A row's dates and unit prices from its entry price, tax and price line.
function prices({ N, R, digit, itx }) {
  const calcMfg = (row) => {
    if (row.mfg) row.exp = expiry(row.mfg, row.qgp)
  }

  // Prices of a new row from its base price P; the leading price depends on
  // whether retail prices include tax.
  const entryPrice = (row, base) => {
    const d = digit()
    const tax = N(row.tax)
    if (itx()) {
      row.tpe = base
      row.price = R(`${N(base)}/(1+${tax}/100)`, d)
    } else {
      row.price = base
      row.tpe = R(`${N(base)}+(${N(base)}*${tax})/100`, d)
    }
  }

  // After a tax change the non-leading unit price follows the leading one.
  const taxPrice = (row) => {
    const d = digit()
    const tax = N(row.tax)
    if (itx()) row.price = R(`${N(row.tpe)}/(1+${tax}/100)`, d)
    else row.tpe = R(`${N(row.price)}+(${N(row.price)}*${tax})/100`, d)
  }

  // The price line of the chosen specification and unit sets the unit prices
  // and the row's code, so that scans of that line's barcode count this row up.
  const priceLine = (row) => {
    const line = (row.priceData || []).find(
      (item) => item.spec === row.specData && item.cell === row.cellData
    )
    if (line) {
      entryPrice(row, line.retail)
      row.code = line.code
    } else {
      row.tpe = 0
      row.price = 0
      row.code = ''
    }
  }

  return { calcMfg, entryPrice, taxPrice, priceLine }
}

function totals({ N, E }) {
  // What the customer pays: the sale's total less its discount, plus the cost
  // the customer bears.
  const actual = (header) => E(`${N(header.total)}-${N(header.discount)}+${N(header.cbc)}`)

  // Sale totals: sums over the rows in list order, then the sale discount is
  // dropped when it no longer fits under the total.
  // One expression per sum, added left to right in list order: the same exact
  // decimal sum as adding row by row, without parsing a text per row.
  const sumSale = (header, rows) => {
    const tpt = ['0']
    const points = ['0']
    for (const row of rows) {
      tpt.push(N(row.tpt))
      points.push(N(row.integral))
    }
    header.total = E(tpt.join('+'))
    header.integral = E(points.join('+'))
    if (Number(header.discount) > header.total) header.discount = 0
    header.actual = actual(header)
  }

  return { actual, sumSale }
}
