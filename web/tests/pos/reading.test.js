// The sale and its settlement read in one sitting: each module short, each
// function in it short, and work named by what it does rather than picked by
// a string.
import { describe, it, expect } from 'vitest'
import { readFileSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'

const folder = resolve(import.meta.dirname, '../../views/pos/sale')
// the row arithmetic and the row editor's working copy are not the sale's
// document or its settlement
const OTHERS = ['calc.js', 'editor.js']
const modules = readdirSync(folder).filter((name) => name.endsWith('.js') && !OTHERS.includes(name))
const views = resolve(import.meta.dirname, '../../views')
// other factories once long, by their path under views/
const FACTORIES = [
  'pos/sale/calc.js',
  'pos/sale/editor.js',
  'pos/settle/scanpay.js',
  'pos/settle/scanCharge.js',
  'pos/settle/scanPoll.js',
  'pos/settle/wallets.js',
  'pos/recovery/trail.js',
  'login/useSignIn.js'
]
const lines = (name) => readFileSync(name.includes('/') ? join(views, name) : join(folder, name), 'utf8').split('\n')

// [name, lines] of each function declared at the top of a module, from its
// first line to the closing brace at the start of a line
function functions(name) {
  const found = []
  let start = -1
  let what = ''
  lines(name).forEach((line, i) => {
    const head = line.match(/^(?:export )?(?:async )?function (\w+)|^(?:export )?const (\w+) = .*=> \{$/)
    if (head && start < 0) {
      start = i
      what = head[1] || head[2]
    } else if (start >= 0 && line.startsWith('}')) {
      found.push([what, i - start + 1])
      start = -1
    }
  })
  return found
}

describe('the sale and its settlement', () => {
  it.each(modules)('%s is at most about 250 lines', (name) => {
    expect(lines(name).length).toBeLessThanOrEqual(250)
  })

  it.each(modules)('no function of %s is over about 80 lines', (name) => {
    expect(functions(name).filter(([, count]) => count > 85)).toEqual([])
  })

  it.each(modules)('%s runs no steps picked by name', (name) => {
    const text = lines(name).join('\n')
    expect(text.match(/\brun\(\s*['"[]|\bRECALC\b/g)).toBe(null)
  })
})

describe('the row arithmetic and editor, scan-to-pay, the money trail and the sign-in', () => {
  it.each(FACTORIES)('%s is at most about 250 lines', (name) => {
    expect(lines(name).length).toBeLessThanOrEqual(250)
  })

  it.each(FACTORIES)('no function of %s is over about 80 lines', (name) => {
    expect(functions(name).filter(([, count]) => count > 85)).toEqual([])
  })
})
