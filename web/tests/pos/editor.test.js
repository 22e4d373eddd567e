import { describe, it, expect } from 'vitest'
import { math, goods, boxed, makeSale } from './fixtures.js'
import { createRowEditor } from '@/views/pos/sale/editor.js'
import { checked, expiry } from '@/views/pos/sale/calc.js'

// An editor over a fresh row of `g`; price lookups answered by `reply`.
function open(g = goods(), { fun = {}, reply, doc } = {}) {
  const { sale, settings } = makeSale({ fun })
  const { row } = sale.addChoice(g)
  const calls = []
  const messages = []
  const editor = createRowEditor(
    {
      math,
      settings: () => settings,
      warehouses: () => [{ id: 7, name: '总仓' }, { id: 9, name: '门店' }],
      price: (params) => {
        calls.push(params)
        return Promise.resolve(typeof reply === 'function' ? reply(params) : reply || { state: 'success', info: {} })
      },
      message: (type, text) => messages.push([type, text])
    },
    doc || sale.state.header,
    row
  )
  const r = editor.state.row
  const type = (field, value) => {
    r[field] = value
    return editor.change(field)
  }
  return { sale, row, editor, r, type, calls, messages }
}

const money = (r) => ({ price: r.price, tpe: r.tpe, dsc: r.dsc, total: r.total, tat: r.tat, tpt: r.tpt })

describe('worked examples', () => {
  it('non-inclusive, D = 2: price 10, quantity 3, discount 10, tax 13', () => {
    const { r, type } = open(goods({ tax: 0 }))
    type('price', '10')
    type('nums', '3')
    type('discount', '10')
    type('tax', '13')
    expect(money(r)).toEqual({ price: '10', tpe: 11.3, dsc: 3, total: 27, tat: 3.51, tpt: 30.51 })
  })

  it('inclusive, D = 2: tpe 11.3, quantity 3, discount 10, tax 13', () => {
    const { r, type } = open(goods({ tax: 0 }), { fun: { itx: true } })
    type('tax', '13')
    type('tpe', '11.3')
    type('nums', '3')
    type('discount', '10')
    expect(money(r)).toEqual({ price: 10, tpe: '11.3', dsc: 3, total: 27, tat: 3.51, tpt: 30.51 })
  })

  it('typing the amount or the price-tax total derives the rest', () => {
    const a = open()
    a.type('nums', '3')
    a.type('discount', '10')
    a.type('total', '27')
    expect(money(a.r)).toEqual({ price: 10, tpe: 11.3, dsc: 3, total: '27', tat: 3.51, tpt: 30.51 })
    const b = open()
    b.type('nums', '3')
    b.type('discount', '10')
    b.type('tpt', '30.51')
    expect(money(b.r)).toEqual({ price: 10, tpe: 11.3, dsc: 3, total: 27, tat: 3.51, tpt: '30.51' })
  })

  it('a typed discount amount sets the rate', () => {
    const { r, type } = open()
    type('nums', '3')
    type('dsc', '4.5')
    expect(r.discount).toBe(15)
    expect([r.total, r.tat, r.tpt]).toEqual([25.5, 3.32, 28.82])
  })
})

describe('zeroing and guards', () => {
  it.each([
    ['amount 0', { total: '0' }],
    ['price-tax total 0', { tpt: '0' }]
  ])('%s zeroes prices, discount, tax and totals', (_, entry) => {
    const { r, type } = open()
    type('nums', '2')
    const [field, value] = Object.entries(entry)[0]
    type(field, value)
    expect(money(r)).toEqual({ price: 0, tpe: 0, dsc: 0, total: 0, tat: 0, tpt: 0 })
  })

  it.each(['total', 'tpt'])('discount 100 with %s typed zeroes the row instead of dividing by zero', (field) => {
    const { r, type } = open()
    type('discount', '100')
    type(field, '50')
    expect(money(r)).toEqual({ price: 0, tpe: 0, dsc: 0, total: 0, tat: 0, tpt: 0 })
  })

  it('quantity 0 with an amount typed zeroes the row', () => {
    const { r, type } = open()
    type('nums', '0')
    type('total', '10')
    expect(r.price).toBe(0)
  })

  it('a discount amount above price × quantity goes back to 0 with rate 0', () => {
    const { r, type } = open()
    type('nums', '2')
    type('discount', '10')
    type('dsc', '20.01')
    expect([r.dsc, r.discount, r.total, r.tpt]).toEqual(['0', 0, 20, 22.6])
  })

  it('a discount amount on a zero price leaves the rate 0', () => {
    const { r, type } = open()
    type('price', '0')
    type('dsc', '0')
    expect(r.discount).toBe(0)
  })
})

describe('input patterns', () => {
  it.each([
    ['amount', '12.34567', '0'],
    ['amount', '12.3456', '12.3456'],
    ['amount', '-1', '0'],
    ['amount', '', '0'],
    ['money', '1.234', '0'],
    ['money', '1.23', '1.23'],
    ['percent', '100.5', '0'],
    ['percent', '100.00', '100.00'],
    ['percent', '99.99', '99.99'],
    ['percent', '5.123', '0'],
    ['amount', '123456789012.3456', '123456789012.3456'],
    ['amount', '1234567890123', '0'],
    ['money', '999999999999.99', '999999999999.99'],
    ['money', '1000000000000', '0'],
    ['amount', '1e5', '0']
  ])('%s %s → %s', (kind, value, expected) => {
    expect(checked(value, kind)).toBe(expected)
  })

  it('failed entries become "0" before computing', () => {
    const { r, type } = open()
    type('price', '12.34567')
    expect([r.price, r.tpt]).toEqual(['0', 0])
    type('discount', '100.5')
    expect(r.discount).toBe('0')
    type('integral', 'abc')
    expect(r.integral).toBe('0')
  })

  // Beyond 12 integer digits, or written with an exponent, an entry fails its
  // pattern: 400 digits once made the total Infinity and the next change throw.
  const LONG = '9'.repeat(400)
  it.each([
    ['price', '400 digits', LONG], ['price', '13 digits', '1000000000000'], ['price', '1e3'], ['price', '1E3'], ['price', 'Infinity'],
    ['tpe', '400 digits', LONG], ['tpe', '12e2'],
    ['nums', '400 digits', LONG], ['nums', '13 digits', '1000000000000'], ['nums', '2e400'], ['nums', '0x10'],
    ['dsc', '13 digits', '1000000000000'], ['dsc', '1e2'],
    ['total', '400 digits', LONG], ['total', '1e2'],
    ['tpt', '13 digits', '1000000000000.5'], ['tpt', '5e1'],
    ['integral', '400 digits', LONG], ['integral', '1e9']
  ])('%s %s is refused; the row stays finite and the next change works', (field, label, entry = label) => {
    const { r, type, editor } = open()
    type('nums', '2')
    type(field, entry)
    expect(Number(r[field])).toBe(0)
    type('nums', '3')
    for (const key of ['price', 'tpe', 'dsc', 'total', 'tat', 'tpt']) expect(Number.isFinite(Number(r[key])), key).toBe(true)
    expect(JSON.parse(JSON.stringify(editor.save())).total).not.toBeNull()
  })

  it.each([
    ['price', '999999999999.9999'],
    ['nums', '999999999999'],
    ['tpt', '999999999999.99']
  ])('%s %s, at the bound, is kept as typed', (field, entry) => {
    const { r, type } = open()
    type(field, entry)
    expect(r[field]).toBe(entry)
    for (const key of ['price', 'total', 'tpt']) expect(Number.isFinite(Number(r[key])), key).toBe(true)
  })

  it('a rate of 100.00 is accepted', () => {
    const { r, type } = open()
    type('discount', '100.00')
    expect(r.discount).toBe('100.00')
    expect([r.dsc, r.total, r.tpt]).toEqual([10, 0, 0])
  })
})

describe('quantities, units and serials', () => {
  it('serial lines are cleaned: A1, "A 1", blank, "B 2" → A1, B2, quantity 2', () => {
    const { r, type } = open(goods({ seq: true }))
    expect(r.serial).toBe('')
    type('serial', 'A1\nA 1\n \nB 2\n')
    expect(r.serialData).toEqual(['A1', 'B2'])
    expect(r.serial).toBe('A1\nB2')
    expect([r.nums, r.basic, r.tpt]).toEqual([2, 2, 22.6])
  })

  it('a unit of factor 12 at quantity 2 gives base quantity 24 and that unit’s price line', async () => {
    const { r, type, calls } = open(boxed())
    type('nums', '2')
    expect(r.basic).toBe('2')
    r.cellData = 12
    await type('unit')
    expect([r.unit, r.basic, r.price, r.code, r.tpt]).toEqual(['箱', 24, 30, '6902012', 60])
    expect(calls.at(-1)).toMatchObject({ goods: 2, spec: '', cell: 12, tax: 0 })
    type('nums', '3')
    expect(r.basic).toBe(36)
  })

  it('a specification without a price line zeroes the unit prices and the code', async () => {
    const { r, type } = open(goods({ st: true, spec_list: [{ id: 1, name: '大' }], price_data: [{ spec: 2, cell: '', retail: 5, code: 'B' }] }))
    r.specData = 1
    await type('spec')
    expect([r.spec, r.price, r.tpe, r.code, r.tpt]).toEqual(['大', 0, 0, '', 0])
  })

  it('the price reply applies to the working row; a stale one is dropped', async () => {
    const { r, type } = open(boxed(), { fun: { price: 'vip' }, reply: (p) => ({ state: 'success', info: { vip: p.cell === 12 ? 28 : 2.5 } }) })
    r.cellData = 12
    const first = type('unit')
    r.cellData = 11
    const second = type('unit')
    await Promise.all([first, second])
    expect([r.unit, r.price]).toEqual(['瓶', 2.5])
  })

  it('a failed price reply is shown and changes nothing', async () => {
    const { r, type, messages } = open(boxed(), { fun: { price: 'vip' }, reply: { state: 'warning', message: '无权限', info: {} } })
    r.cellData = 12
    await type('unit')
    expect(r.price).toBe(30)
    expect(messages).toEqual([['warning', '无权限']])
  })

  it('looks prices up with the header customer', async () => {
    const { r, type, calls } = open(boxed(), { doc: { customer: 77 } })
    r.cellData = 12
    await type('unit')
    expect(calls.at(-1).com).toBe(77)
  })
})

describe('tax, warehouse and dates', () => {
  it.each([
    [false, { price: 10, tpe: 11.3 }],
    [true, { price: 8.85, tpe: 10 }]
  ])('tax change with inclusive %s moves the non-leading price', (itx, prices) => {
    const { r, type } = open(goods({ tax: 0 }), { fun: { itx } })
    type('tax', '13')
    expect({ price: r.price, tpe: r.tpe }).toEqual(prices)
  })

  it('warehouse choice sets its name', () => {
    const { r, editor } = open()
    r.warehouseData = 9
    editor.change('warehouse')
    expect(r.warehouse).toBe('门店')
  })

  it('production date gives the expiry date', () => {
    expect(expiry('2025-01-01', 30)).toBe('2025-01-30')
    expect(expiry('2024-02-20', 10)).toBe('2024-02-29')
    const { r, type } = open(goods({ batch: true, pov: true, qgp: 365 }))
    expect([r.batch, r.mfg]).toEqual(['', ''])
    type('mfg', '2025-03-01')
    expect(r.exp).toBe('2026-02-28')
  })
})

describe('open and save', () => {
  it('works on copies and converts markers both ways', () => {
    const { sale, row, editor, r, type } = open(goods({ seq: true, batch: true, pov: true, qgp: 10 }))
    type('serial', 'X1\nX2')
    type('nums', '5')
    expect(row.nums).toBe(1)
    expect(row.serial).toBe('未录')
    const copy = editor.save()
    expect(copy).toMatchObject({ batch: '未录', mfg: '未选', serialData: ['X1', 'X2'], serial: 'X1\nX2' })
    expect(r.batch).toBe('')
    sale.applyEdit(row, copy)
    expect(row.nums).toBe('5')
    expect(sale.state.header.total).toBe(56.5)
    expect(sale.validateSaveRows().message).toBe('表格第1行序列号与数量不等')
  })
})
