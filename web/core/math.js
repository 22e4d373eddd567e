// Decimal arithmetic for money and quantities: screens write their stored
// numbers into an expression text and never compute in floating point.
import Decimal from 'decimal.js'

const D = Decimal.clone({ precision: 64, rounding: Decimal.ROUND_HALF_UP, toExpNeg: -9e15, toExpPos: 9e15 })

const REL_TOL = new D('1e-12')
const ABS_TOL = new D('1e-15')

// Powers of ten for scaling short divisors to integers.
const POW10 = Array.from({ length: 41 }, (_, k) => new D(`1e${k}`))
const TENTHS = Array.from({ length: 8 }, (_, k) => new D(`1e-${k}`))

// Character codes.
const DIGIT_0 = 48
const DIGIT_9 = 57
const DOT = 46
const PLUS = 43
const MINUS = 45
const STAR = 42
const SLASH = 47
const OPEN = 40
const CLOSE = 41
const LOWER_E = 101
const UPPER_E = 69
const SPACE = /\s/

const isDigit = (c) => c >= DIGIT_0 && c <= DIGIT_9

// Recursive descent over + - * / with unary signs and parentheses. The text
// being read and the position in it live at module level: one expression is
// read at a time and nothing inside calls back out.
let src = ''
let pos = 0

function fail(what) {
  throw new SyntaxError(`${what} at position ${pos} in "${src}"`)
}

// Code of the next character that is not white space (as /\s/), NaN at the end.
function peek() {
  for (;;) {
    const c = src.charCodeAt(pos)
    if (c === 32 || (c >= 9 && c <= 13) || (c > 127 && SPACE.test(src[pos]))) pos++
    else return c
  }
}

// digits [. digits] | . digits, then an exponent only if it has digits.
function numeral() {
  const start = pos
  let c = src.charCodeAt(pos)
  // Digits read as an integer while there are at most 7 of them, and how
  // many of them follow the point.
  let whole = 0
  let count = 0
  let places = 0
  if (isDigit(c)) {
    do { whole = whole * 10 + c - DIGIT_0; count++; c = src.charCodeAt(++pos) } while (isDigit(c))
    if (c === DOT) {
      c = src.charCodeAt(++pos)
      while (isDigit(c)) { whole = whole * 10 + c - DIGIT_0; count++; places++; c = src.charCodeAt(++pos) }
    }
  } else if (c === DOT && isDigit(src.charCodeAt(pos + 1))) {
    c = src.charCodeAt(++pos)
    do { whole = whole * 10 + c - DIGIT_0; count++; places++; c = src.charCodeAt(++pos) } while (isDigit(c))
  } else {
    fail(Number.isNaN(c) ? 'unexpected end' : `unexpected "${src[pos]}"`)
  }
  if (c === LOWER_E || c === UPPER_E) {
    let at = pos + 1
    let d = src.charCodeAt(at)
    if (d === PLUS || d === MINUS) d = src.charCodeAt(++at)
    if (isDigit(d)) {
      do d = src.charCodeAt(++at); while (isDigit(d))
      pos = at
      return new D(src.slice(start, pos))
    }
  }
  if (count > 7) return new D(src.slice(start, pos))
  // Up to 7 digits: the library builds an integer below 1e7 from a number
  // far faster than it parses text, and shifting it by a power of ten is exact.
  return places === 0 ? new D(whole) : new D(whole).times(TENTHS[places])
}

function primary() {
  if (peek() === OPEN) {
    pos++
    const value = sum()
    if (peek() !== CLOSE) fail('missing ")"')
    pos++
    return value
  }
  return numeral()
}

function unary() {
  const c = peek()
  if (c === MINUS) { pos++; return unary().neg() }
  if (c === PLUS) { pos++; return unary() }
  return primary()
}

function product() {
  let value = unary()
  for (;;) {
    const c = peek()
    if (c === STAR) { pos++; value = value.times(unary()) }
    else if (c === SLASH) { pos++; value = quotient(value, unary()) }
    else return value
  }
}

function sum() {
  let value = product()
  for (;;) {
    const c = peek()
    if (c === PLUS) { pos++; value = value.plus(product()) }
    else if (c === MINUS) { pos++; value = value.minus(product()) }
    else return value
  }
}

// The library divides by a divisor below 1e7 in one pass of short division
// but by 1.13 (two internal words) in a much slower long division. A divisor
// of up to 7 digits is therefore shifted to an integer (113) and the dividend
// by as many places: exact for both, as a shift by a power of ten changes no
// digit, and the quotient is the same number, correctly rounded either way.
function quotient(x, y) {
  const k = y.decimalPlaces()
  if (k > 0 && k < POW10.length && y.precision() <= 7 && x.e > -1e9 && x.e < 1e9 && x.precision() <= 64) {
    return x.times(POW10[k]).div(y.times(POW10[k]))
  }
  return x.div(y)
}

function evaluate(expression) {
  src = String(expression)
  pos = 0
  const value = sum()
  if (!Number.isNaN(peek())) fail(`unexpected "${src[pos]}"`)
  return value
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
  let x = value instanceof D ? value : new D(value)
  // A value with at most 12 places is its own snap. From 1 up in magnitude
  // the snap moves it by at most 5e-13, always within the relative tolerance.
  if (places < 12 && x.decimalPlaces() > 12) {
    const snapped = x.toDecimalPlaces(12)
    if (x.e >= 0 || nearlyEqual(snapped, x)) x = snapped
  }
  return x.toDecimalPlaces(places)
}

// Plain fixed notation first: Number() of an exponent form would be fine too,
// but fixed notation keeps the conversion identical for every magnitude.
function done(value) {
  return Number((value instanceof D ? value : new D(value)).toFixed())
}

export const math = { evaluate, round, done, Decimal: D }
export default math
