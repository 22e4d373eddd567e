import { describe, it, expect } from 'vitest'
import { math } from '@/core/math.js'

const D64 = '1234567890123456789012345678901234567890123456789012345678901234'

describe('$math', () => {
  it.each([
    ['1.005', 2, 1.01],
    ['-1.005', 2, -1.01],
    ['2.005', 2, 2.01],
    ['-2.5', 0, -3],
    ['2.5', 0, 3],
    ['1.0049', 2, 1],
    ['2.00499999999999999999', 2, 2.01],
    ['-2.00499999999999999999', 2, -2.01],
    // genuinely below the tie and outside the tolerance: stays below
    ['2.0049999', 2, 2],
    ['2.0049999999999', 2, 2.01],
    ['401/200', 2, 2.01],
    ['12.3456789', 4, 12.3457],
    // below 1: the snap applies only within the relative or absolute tolerance
    ['0.00499999999999999', 2, 0.01],
    ['-0.00499999999999999', 2, -0.01],
    ['0.0049999999999', 2, 0],
    ['0.50499999999999999', 2, 0.51],
    ['0.1049999999996', 2, 0.1],
    ['0.0000000000049999', 11, 1e-11],
    ['0.000000000004999', 11, 1e-11],
    ['0.00000000000499', 11, 0]
  ])('round(evaluate(%s), %i) is %d', (expr, places, want) => {
    expect(math.done(math.round(math.evaluate(expr), places))).toBe(want)
  })

  it('takes 12 places and more without snapping', () => {
    expect(math.round('0.0000000000004', 13).toFixed()).toBe('0.0000000000004')
  })

  it.each([
    ['0.1+0.2', 0.3],
    ['1-0.9', 0.1],
    ['3*1.1', 3.3],
    ['10/4', 2.5],
    ['-(2+3)*2', -10],
    ['--1', 1],
    ['+5', 5],
    [' 2 * ( 3 + 4 ) ', 14],
    ['1e-7*10', 0.000001],
    ['100*(1+13/100)', 113],
    ['2-3-4', -5],
    ['24/2/3', 4],
    ['1.5E+2', 150],
    ['.5e1', 5],
    ['3e0*2', 6],
    ['12.', 12],
    ['.5', 0.5],
    ['0.0013*1000', 1.3],
    ['007+1', 8],
    ['\t1\n+\r2\u00a0*\u30003\ufeff', 7],
    ['1/(1-1)', Infinity],
    ['-1/0', -Infinity],
    ['0/0', NaN],
    ['0/0+1', NaN]
  ])('evaluate(%s) is %d', (expr, want) => {
    expect(math.done(math.evaluate(expr))).toBe(want)
  })

  it('keeps 64 significant digits', () => {
    expect(math.evaluate(`${D64}+1`).toFixed()).toBe(D64.slice(0, -1) + '5')
    expect(math.evaluate(`${D64}-${D64}`).toFixed()).toBe('0')
    expect(math.evaluate('1/3').toFixed()).toBe('0.' + '3'.repeat(64))
  })

  it.each(['', '1+', '*2', '(1+2', '1+2)', '1 2', 'abc', '1..2', '2*/3', '()',
    '1e', '1e+', '2 e3', '.', '.e1', '1\u200b+2', '(1)(2)'])(
    'rejects malformed %j', (expr) => {
      expect(() => math.evaluate(expr)).toThrow()
    })

  it('done writes large and tiny values without exponent loss', () => {
    expect(math.done(math.evaluate('1e21'))).toBe(1e21)
    expect(math.done(math.evaluate('0.00000001'))).toBe(1e-8)
    expect(math.done('-0.5')).toBe(-0.5)
  })

  it('reads a numeral exactly as the library does', () => {
    const D = math.Decimal
    for (const text of ['0', '000.000', '9999999', '99999999', '1234567.5', '1.234567', '.1234567',
      '12345678.9', '0.00000001', '1e-7', '2.5e3', D64, `${D64}5.5`]) {
      expect(math.evaluate(text).toFixed(), text).toBe(new D(text).toFixed())
    }
  })

  it('nests parentheses five hundred deep', () => {
    expect(math.done(math.evaluate('('.repeat(500) + '2*3' + ')'.repeat(500)))).toBe(6)
  })

  // Quotients must be the library's own, rounded to 64 digits, whatever the
  // shape of dividend and divisor.
  it('divides like the library over random operands', () => {
    const D = math.Decimal
    let seed = 20240611
    const next = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 8) % n }
    const digits = (n) => Array.from({ length: n }, () => next(10)).join('')
    const operand = () => {
      const sign = next(4) === 0 ? '-' : ''
      const shape = next(4)
      if (shape === 0) return sign + (1 + next(9999))
      if (shape === 1) return `${sign}${next(1000)}.${digits(1 + next(8))}`
      if (shape === 2) return `${sign}0.${'0'.repeat(next(12))}${1 + next(9)}${digits(next(4))}`
      return `${sign}${1 + next(9)}${digits(next(40))}.${digits(next(30))}`
    }
    // A numeral longer than 64 digits enters the division unrounded.
    const fixed = [['1'.repeat(64) + '5', '2.5'], [D64 + '7', '0.3'], ['-1', '0.0000013']]
    for (let i = 0; i < 2000 + fixed.length; i++) {
      const [a, b] = fixed[i] || [operand(), operand()]
      const want = new D(a).div(new D(b)).toFixed()
      expect(math.evaluate(`${a}/(${b})`).toFixed(), `${a}/${b}`).toBe(want)
      expect(math.evaluate(`(${a}*(${b}))/(${b})`).toFixed(), `${a}*${b}/${b}`)
        .toBe(new D(a).times(new D(b)).div(new D(b)).toFixed())
    }
  })
})
