// Decimal arithmetic for money and quantities: screens write their stored
// numbers into an expression text and never compute in floating point.
import Decimal from 'decimal.js'

const D = Decimal.clone({ precision: 64, rounding: Decimal.ROUND_HALF_UP, toExpNeg: -9e15, toExpPos: 9e15 })

const REL_TOL = new D('1e-12')
const ABS_TOL = new D('1e-15')
const NUMERAL = /^(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/

// Recursive descent over + - * / with unary signs and parentheses.
function parse(text) {
  const src = String(text)
  let pos = 0
  const fail = (what) => { throw new SyntaxError(`${what} at position ${pos} in "${src}"`) }
  const skip = () => { while (pos < src.length && /\s/.test(src[pos])) pos++ }
  const peek = () => { skip(); return src[pos] }

  function primary() {
    const c = peek()
    if (c === '(') {
      pos++
      const value = sum()
      if (peek() !== ')') fail('missing ")"')
      pos++
      return value
    }
    const m = NUMERAL.exec(src.slice(pos))
    if (!m) fail(c === undefined ? 'unexpected end' : `unexpected "${c}"`)
    pos += m[0].length
    return new D(m[0])
  }
  function unary() {
    const c = peek()
    if (c === '-') { pos++; return unary().neg() }
    if (c === '+') { pos++; return unary() }
    return primary()
  }
  function product() {
    let value = unary()
    for (;;) {
      const c = peek()
      if (c === '*') { pos++; value = value.times(unary()) }
      else if (c === '/') { pos++; value = value.div(unary()) }
      else return value
    }
  }
  function sum() {
    let value = product()
    for (;;) {
      const c = peek()
      if (c === '+') { pos++; value = value.plus(product()) }
      else if (c === '-') { pos++; value = value.minus(product()) }
      else return value
    }
  }

  const value = sum()
  if (peek() !== undefined) fail(`unexpected "${src[pos]}"`)
  return value
}

function evaluate(expression) {
  return parse(expression)
}

function nearlyEqual(a, b) {
  const diff = a.minus(b).abs()
  const scale = D.max(a.abs(), b.abs())
  return diff.lte(scale.times(REL_TOL)) || diff.lte(ABS_TOL)
}

// Ties go away from zero. Below 12 places the value is first snapped to 12
// places when that is within tolerance, so 2.00499999…9 (a division result)
// rounds like 2.005.
function round(value, places = 0) {
  let x = new D(value)
  if (places < 12) {
    const snapped = x.toDecimalPlaces(12)
    if (nearlyEqual(snapped, x)) x = snapped
  }
  return x.toDecimalPlaces(places)
}

// Plain fixed notation first: Number() of an exponent form would be fine too,
// but fixed notation keeps the conversion identical for every magnitude.
function done(value) {
  return Number(new D(value).toFixed())
}

export const math = { evaluate, round, done, Decimal: D }
export default math
