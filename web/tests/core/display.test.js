import { describe, it, expect } from 'vitest'
import { createDisplayFeed, decimal, displaySnapshot, freeMonitors, lastChanged, shortText } from '@/core/display.js'

// tpt: what the row adds to the sale's total, tax included; total: without tax
const row = (uuid, name, nums, tpt) => ({ uuid, name, nums, tpt, total: tpt && String(Number(tpt) - 1), integral: 5, price: '9.9' })

describe('what the customer display is given', () => {
  const sale = { rows: [row('a', '鼠标', 2, '39.8'), row('b', '键盘', 1, '')], total: '39.80' }
  const cases = [
    ['no sale: the welcome with the shop', { shop: '一号店' }, { screen: 'idle', shop: '一号店' }],
    ['a sale: rows as the customer sees them, items and total, nothing else of a row',
      { shop: '一号店', sale, last: 1 },
      { screen: 'sale', shop: '一号店', rows: [{ name: '鼠标', quantity: '2', amount: '39.8' }, { name: '键盘', quantity: '1', amount: '0' }],
        items: '3', total: '39.8', last: 1 }],
    ['a sale whose last change was a removal: nothing highlighted', { sale, last: -1 },
      { screen: 'sale', shop: '', rows: [{ name: '鼠标', quantity: '2', amount: '39.8' }, { name: '键盘', quantity: '1', amount: '0' }], items: '3', total: '39.8' }],
    ['the settlement before a payment: no change line', { sale, settle: { due: '39.8', paid: '0', change: 0, wallet: '', done: false } },
      { screen: 'settle', shop: '', due: '39.8', paid: '0' }],
    ['after a cash payment with change', { sale, settle: { due: '39.8', paid: '50', change: '10.2', wallet: '', done: false } },
      { screen: 'settle', shop: '', due: '39.8', paid: '50', change: '10.2' }],
    ['a WeChat Pay code awaited', { sale, settle: { due: '39.8', paid: '0', change: 0, wallet: 'wechat', done: false } },
      { screen: 'wallet', shop: '', wallet: 'wechat', due: '39.8' }],
    ['saved: thanks with the money', { sale, settle: { due: '39.8', paid: '50', change: '10.2', wallet: '', done: true }, thanks: true },
      { screen: 'thanks', shop: '', due: '39.8', paid: '50', change: '10.2' }],
    ['saved, the thanks over while the dialog still shows: the welcome', { sale, settle: { due: '1', paid: '1', change: 0, done: true } },
      { screen: 'idle', shop: '' }]
  ]
  it.each(cases)('%s', (_, input, expected) => {
    expect(displaySnapshot(input)).toEqual(expected)
  })

  it('keeps the newest 500 rows, the highlight on the same row', () => {
    const rows = Array.from({ length: 502 }, (_, i) => row(String(i), `货${i}`, 1, '1'))
    const snapshot = displaySnapshot({ sale: { rows, total: '502' }, last: 501 })
    expect(snapshot.rows).toHaveLength(500)
    expect(snapshot.rows[0].name).toBe('货2')
    expect(snapshot.last).toBe(499)
    expect(snapshot.items).toBe('502')
    expect(displaySnapshot({ sale: { rows, total: '502' }, last: 0 }).last).toBeUndefined()
  })

  it.each([
    ['12.50', '12.5'], [3, '3'], ['-0.1', '-0.1'], ['1.23456', '1.2346'], ['1e-7', '0'], ['', '0'], [null, '0'],
    ['abc', '0'], [Infinity, '0'], ['1e12', '0'], ['999999999999.99', '999999999999.99']
  ])('amount %j as %j', (value, text) => {
    expect(decimal(value)).toBe(text)
  })

  it('cuts names at 200 bytes, never inside a character', () => {
    expect(shortText('鼠'.repeat(70))).toBe('鼠'.repeat(66))
    expect(shortText('a'.repeat(200))).toBe('a'.repeat(200))
    expect(shortText('😀'.repeat(60))).toBe('😀'.repeat(50))
    expect(shortText('a'.repeat(199) + '鼠')).toBe('a'.repeat(199))
    expect(shortText('')).toBe('')
  })

  it('a sale with a name of 5 MB: the row is given its first 200 bytes', () => {
    const name = '超'.repeat(5 * 1024 * 1024 / 3)
    const snapshot = displaySnapshot({ sale: { rows: [row('a', name, 1, '1')], total: '1' }, last: 0 })
    expect(snapshot.rows[0].name).toBe('超'.repeat(66))
  })
})

describe('the row the last change touched', () => {
  const a = { uuid: 'a', nums: 1, tpt: '5' }
  const b = { uuid: 'b', nums: 1, tpt: '3' }
  it.each([
    ['a new row', [a], [a, b], 1],
    ['a count-up of an earlier row', [a, b], [{ ...a, nums: 2, tpt: '10' }, b], 0],
    ['a price that came back', [a, { ...b, tpt: '' }], [a, b], 1],
    ['a row removed', [a, b], [a], -1],
    ['nothing changed', [a, b], [a, b], -1],
    ['a held sale taken up', [], [a, b], 1]
  ])('%s', (_, before, after, index) => {
    expect(lastChanged(before, after)).toBe(index)
  })
})

describe('the feed to the host', () => {
  const frames = () => {
    const queue = []
    return { frame: (work) => queue.push(work), run: () => queue.splice(0).forEach((work) => work()), queue }
  }

  it('sends at most one snapshot a frame, the newest, and never the same one twice', async () => {
    const sent = []
    const f = frames()
    const feed = createDisplayFeed({ send: (s) => sent.push(s), frame: f.frame })
    feed.push({ screen: 'sale', total: '1' })
    feed.push({ screen: 'sale', total: '2' })
    expect(f.queue).toHaveLength(1)
    f.run()
    feed.push({ screen: 'sale', total: '2' })
    f.run()
    feed.push({ screen: 'idle' })
    f.run()
    expect(sent).toEqual([{ screen: 'sale', total: '2' }, { screen: 'idle' }])
  })

  it('a refusal is told once per reason, and the same snapshot is tried again', async () => {
    const told = []
    let calls = 0
    const f = frames()
    const feed = createDisplayFeed({
      send: () => { calls++; return Promise.reject(new Error('display snapshot is larger than 64 KiB')) },
      frame: f.frame,
      refused: (reason) => told.push(reason)
    })
    for (let i = 0; i < 3; i++) {
      feed.push({ screen: 'idle' })
      f.run()
      await new Promise((resolve) => setTimeout(resolve))
    }
    expect(calls).toBe(3)
    expect(told).toEqual(['display snapshot is larger than 64 KiB'])
  })
})

describe('the monitors the setting offers', () => {
  it.each([
    [{ monitors: ['HDMI-1'], cashier: 0 }, []],
    [{ monitors: ['HDMI-1', 'DP-1', 'DP-2'], cashier: 1 }, ['HDMI-1', 'DP-2']],
    [null, []]
  ])('%j', (answer, names) => {
    expect(freeMonitors(answer)).toEqual(names)
  })
})
