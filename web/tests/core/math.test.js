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
    ['401/200', 2, 2.01],
    ['12.3456789', 4, 12.3457]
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
    ['24/2/3', 4]
  ])('evaluate(%s) is %d', (expr, want) => {
    expect(math.done(math.evaluate(expr))).toBe(want)
  })

  it('keeps 64 significant digits', () => {
    expect(math.evaluate(`${D64}+1`).toFixed()).toBe(D64.slice(0, -1) + '5')
    expect(math.evaluate(`${D64}-${D64}`).toFixed()).toBe('0')
    expect(math.evaluate('1/3').toFixed()).toBe('0.' + '3'.repeat(64))
  })

  it.each(['', '1+', '*2', '(1+2', '1+2)', '1 2', 'abc', '1..2', '2*/3', '()'])(
    'rejects malformed %j', (expr) => {
      expect(() => math.evaluate(expr)).toThrow()
    })

  it('done writes large and tiny values without exponent loss', () => {
    expect(math.done(math.evaluate('1e21'))).toBe(1e21)
    expect(math.done(math.evaluate('0.00000001'))).toBe(1e-8)
    expect(math.done('-0.5')).toBe(-0.5)
  })
})
