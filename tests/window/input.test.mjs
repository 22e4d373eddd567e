// A keyboard-wedge scanner with the Pinyin input method on: the real program
// under the virtual display, ibus with the libpinyin engine switched on, keys
// typed through the X server by xdotool as a scanner and a cashier type them.
// The back-office is reached through a proxy that notes each code it is asked
// to look up.
import { execFileSync } from 'node:child_process'
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { removeTree, until } from './harness.mjs'
import { goodsCode } from '../fullstack/shop.js'
import { STEP, Till } from './till.mjs'
import { missing, startPinyin } from './pinyin.mjs'

const SEARCH = '.pos-goods__search input.el-input__inner'

const cannot = missing()
describe('the scan box with the Pinyin input method on', { skip: cannot ? `no input method here: ${cannot}` : false, timeout: 6 * STEP }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvelin-pinyin-'))
  const scans = []
  let ime
  let till

  before(async () => {
    ime = await startPinyin(dir)
    // signed in first: the cashier's account and password are typed in Latin
    till = await Till.open([], { scans, env: ime.hostEnv })
    await ime.switchOn()
  })
  after(async () => {
    await till?.close()
    await ime?.stop()
    await removeTree(dir)
  })

  // A scanner: the code and Enter, 5 ms a key, into the window with the X focus.
  const scanner = (text) => {
    execFileSync('xdotool', ['windowactivate', '--sync', till.host.xWindow()])
    execFileSync('xdotool', ['type', '--delay', '5', text])
    execFileSync('xdotool', ['key', '--delay', '5', 'Return'])
  }
  const value = (css) => till.js('return document.querySelector(arguments[0]).value', css)

  const codes = [
    // no such serial: the lookup is refused, no row
    { what: 'a serial number', code: 'SN2024AB01', rows: 0 },
    { what: 'a 13-digit barcode', code: goodsCode(6), rows: 1 },
    // without Shift every letter is Pinyin to the engine
    { what: 'a serial number in small letters', code: 'sn2024ab01', rows: 0 },
  ]
  for (const { what, code, rows } of codes) {
    test(`F1: ${what} reaches the lookup exactly as the scanner typed it`, async () => {
      assert.equal(ime.engine(), 'libpinyin', 'the engine is on')
      await till.keys('F1')
      await till.focused('.pos-goods__search')
      const before = scans.length
      const had = await till.js("return document.querySelectorAll('.row-card').length")
      scanner(code)
      await until(`the lookup of ${code}`, () => scans.length > before, STEP)
        .catch(async (error) => { throw new Error(`${error.message}; the box holds ${JSON.stringify(await value(SEARCH))}`) })
      await till.until('the scan answered', "return !document.querySelector('.pos-pending')")
      assert.deepEqual(scans.slice(before), [code])
      assert.equal(await till.js("return document.querySelectorAll('.row-card').length"), had + rows)
      // a refused code stays in the box, selected for the next scan
      assert.equal(await value(SEARCH), rows ? '' : code)
    })
  }

  const fields = [
    { what: 'F2: the search box', open: ['F2'], css: SEARCH, close: ['F1'] },
    { what: 'F4: the customer lookup', open: ['F4'], css: '#customer input', close: ['Escape'] },
  ]
  for (const { what, open, css, close } of fields) {
    test(`${what} composes Chinese: "shubiao" and a space give 鼠标`, async () => {
      await till.keys(...open)
      await till.focused(css)
      execFileSync('xdotool', ['windowactivate', '--sync', till.host.xWindow()])
      execFileSync('xdotool', ['type', '--delay', '5', 'shubiao'])
      execFileSync('xdotool', ['key', 'space'])
      await until('鼠标 in the box', async () => (await value(css)) === '鼠标', 10000)
        .catch(async (error) => { throw new Error(`${error.message}: it holds ${JSON.stringify(await value(css))}`) })
      await till.selectAll()
      await till.keys('\uE017')  // Delete: the next case starts from an empty box
      await till.keys(...close)
    })
  }
})
