import { describe, it, expect } from 'vitest'
import { reactive } from 'vue'
import { goods, boxed, serialGoods, makeSale, scanOf } from './fixtures.js'
import { normalSerials } from '@/views/pos/sale/rows.js'
import { pickPrice } from '@/views/pos/sale/lookups.js'

describe('entry prices and worked examples', () => {
  it('non-inclusive: retail 10 at tax 13, then quantity 3 and discount 10', () => {
    const { sale } = makeSale()
    const { row } = sale.addChoice(goods())
    expect([row.price, row.tpe]).toEqual([10, 11.3])
    expect(row.tax).toBe(13)
    row.nums = 3
    row.discount = 10
    sale.calc.calcPrice(row)
    expect({ dsc: row.dsc, total: row.total, tat: row.tat, tpt: row.tpt }).toEqual({
      dsc: 3,
      total: 27,
      tat: 3.51,
      tpt: 30.51
    })
  })

  it('inclusive: tpe 11.3 at tax 13 leads, quantity 3 and discount 10', () => {
    const { sale } = makeSale({ fun: { itx: true } })
    const { row } = sale.addChoice(goods({ retail: 11.3 }))
    expect([row.tpe, row.price]).toEqual([11.3, 10])
    row.nums = 3
    row.discount = 10
    sale.calc.calcTpe(row)
    expect({ price: row.price, tpt: row.tpt, tat: row.tat, total: row.total, dsc: row.dsc }).toEqual({
      price: 10,
      tpt: 30.51,
      tat: 3.51,
      total: 27,
      dsc: 3
    })
  })

  it('takes the goods tax only while taxes are in use and the rate is positive', () => {
    expect(makeSale({ fun: { etx: false } }).sale.addChoice(goods()).row.tax).toBe('0')
    expect(makeSale().sale.addChoice(goods({ tax: 0 })).row.tax).toBe('0')
  })

  it('uses D for unit prices and 2 places for money', () => {
    const { sale } = makeSale({ fun: { digit: 4 } })
    const { row } = sale.addChoice(goods({ retail: 1.2345, tax: 13, iro: 0.5 }))
    expect(row.tpe).toBe(1.395) // 1.394985 → 1.3950
    expect(row.tpt).toBe(1.39) // total 1.23 + tat 0.16
    expect(row.integral).toBe(0.7) // 1.39 × 0.5 = 0.695 → 0.70
    expect(sale.state.header.integral).toBe(0.7)
  })
})

describe('building rows', () => {
  it('copies goods facts and markers', () => {
    const { sale } = makeSale()
    const g = goods({ st: true, spec_list: [{ id: 1, name: '大' }], ut: true, seq: true, batch: true, pov: true, qgp: 30, brand: 4, brand_data: { name: '牌' } })
    const { row } = sale.addChoice(g)
    expect(row).toMatchObject({
      key: 1,
      code: '6901',
      category: '饮料',
      brand: '牌',
      spec: '未选',
      unit: '未选',
      serial: '未录',
      batch: '未录',
      mfg: '未选',
      qgp: 30,
      nums: 1,
      basic: 1,
      specData: '',
      cellData: ''
    })
    const plain = sale.addChoice(goods()).row
    expect(plain).toMatchObject({ spec: '550ml', unit: '瓶', serial: '', batch: '', mfg: '', qgp: '', brand: '' })
  })

  it.each([
    ['goods only', { warehouse: 7, warehouse_data: { name: '总仓' } }, {}, 7, '总仓'],
    ['cashier wins', { warehouse: 7, warehouse_data: { name: '总仓' } }, { warehouse: 9, warehouse_data: { name: '门店' } }, 9, '门店'],
    ['cashier only', { warehouse: '', warehouse_data: null }, { warehouse: 9, warehouse_data: { name: '门店' } }, 9, '门店'],
    ['neither', { warehouse: '', warehouse_data: null }, {}, '', '未选']
  ])('default warehouse: %s', (_, g, user, id, name) => {
    const { sale } = makeSale({ user })
    const { row } = sale.addChoice(goods(g))
    expect([row.warehouseData, row.warehouse]).toEqual([id, name])
  })

  it('applies the attached customer grade to rows added afterwards only', () => {
    const { sale } = makeSale()
    const g = goods({ level_data: [{ grade: 2, dre: 5 }, { grade: 3, dre: 10 }] })
    const before = sale.addChoice(g).row
    sale.attach({ id: 42, name: '张三', grade: 3 })
    const after = sale.addChoice(g).row
    expect(before.discount).toBe('0')
    expect(after.discount).toBe(10)
    expect(after.dsc).toBe(1)
    expect(sale.state.header.customer).toBe(42)
    sale.detach()
    expect(sale.state.header.customer).toBe('')
    expect(sale.state.customer).toEqual({})
    expect(sale.addChoice(g).row.discount).toBe('0')
  })
})

describe('scanning', () => {
  it('three scans of a box barcode give one row, basic growing by the factor', () => {
    const { sale } = makeSale()
    const g = boxed()
    const line = { spec: '', cell: 12, retail: 30, code: '6902012', cell_data: { name: '箱' } }
    for (let i = 0; i < 3; i++) sale.addScan(scanOf(g, '6902012', line))
    expect(sale.state.rows).toHaveLength(1)
    const row = sale.state.rows[0]
    expect(row).toMatchObject({ nums: 3, basic: 36, cellData: 12, unit: '箱', price: 30, code: '6902012', tpt: 90 })
    expect(sale.state.header.total).toBe(90)
  })

  it('a single-unit goods scanned without a price line uses the goods retail', () => {
    const { sale } = makeSale()
    const { row } = sale.addScan(scanOf(goods(), '6901', { spec: '', cell: '', retail: 99 }))
    expect([row.price, row.code, row.cellData]).toEqual([10, '6901', ''])
  })

  it('a click then a scan of the same barcode counts up the clicked row', () => {
    const { sale } = makeSale()
    sale.addChoice(goods())
    sale.addScan(scanOf(goods()))
    expect(sale.state.rows).toHaveLength(1)
    expect(sale.state.rows[0].nums).toBe(2)
    expect(sale.state.rows[0].tpt).toBe(22.6)
  })

  it('counts up the last of several rows with the same code', () => {
    const { sale } = makeSale()
    sale.addChoice(goods())
    sale.addChoice(goods())
    sale.addScan(scanOf(goods()))
    expect(sale.state.rows.map((r) => r.nums)).toEqual([1, 2])
  })

  it('a serial scanned twice stays one serial, a new one goes in front', () => {
    const { sale } = makeSale()
    const g = serialGoods()
    sale.addScan(scanOf(g, 'SN-1', {}, 'serial'))
    sale.addScan(scanOf(g, ' SN-1 ', {}, 'serial'))
    let row = sale.state.rows[0]
    expect(row).toMatchObject({ serialData: ['SN-1'], serial: 'SN-1', nums: 1, basic: 1, code: '6903' })
    sale.addScan(scanOf(g, 'SN-2', {}, 'serial'))
    row = sale.state.rows[0]
    expect(sale.state.rows).toHaveLength(1)
    expect(row).toMatchObject({ serialData: ['SN-2', 'SN-1'], serial: 'SN-2,SN-1', nums: 2, basic: 2 })
    expect(sale.validateSaveRows().ok).toBe(true)
  })

  it('a serial scan finds the row by the price line code when there is one', () => {
    const { sale } = makeSale()
    const g = serialGoods({ ut: true, unit: '', cell_list: [{ id: 5, name: '台', nums: 1 }] })
    const line = { spec: '', cell: 5, retail: 1800, code: 'L5', cell_data: { name: '台' } }
    sale.addScan(scanOf(g, 'S1', line, 'serial'))
    sale.addScan(scanOf(g, 'S2', line, 'serial'))
    expect(sale.state.rows).toHaveLength(1)
    expect(sale.state.rows[0]).toMatchObject({ code: 'L5', cellData: 5, unit: '台', price: 1800, nums: 2 })
  })

  it('counting up a row whose quantity was edited to 0 does not divide by zero', () => {
    const { sale } = makeSale()
    const { row } = sale.addChoice(boxed())
    sale.applyEdit(row, { cellData: 12, unit: '箱', nums: '0', basic: 0 })
    sale.addScan(scanOf(boxed(), '6902'))
    expect([row.nums, row.basic]).toEqual([1, 12])
  })
})

describe('quantity, removal and sale totals', () => {
  it('raise and lower keep basic and never go below 1', () => {
    const { sale } = makeSale()
    const { row } = sale.addChoice(boxed())
    sale.applyEdit(row, { cellData: 12, unit: '箱', basic: 12 })
    sale.raise(row)
    expect([row.nums, row.basic]).toEqual([2, 24])
    sale.lower(row)
    sale.lower(row)
    expect([row.nums, row.basic]).toEqual([1, 12])
    sale.applyEdit(row, { nums: '1.5' })
    sale.lower(row)
    expect(row.nums).toBe(0.5)
  })

  it.each(['raise', 'lower'])('%s leaves a serial-tracked row at its serial count', (step) => {
    const { sale } = makeSale()
    const g = serialGoods()
    sale.addScan(scanOf(g, 'S1', {}, 'serial'))
    sale.addScan(scanOf(g, 'S2', {}, 'serial'))
    const row = sale.state.rows[0]
    sale[step](row)
    expect([row.nums, row.basic, row.serialData]).toEqual([2, 2, ['S2', 'S1']])
    expect(sale.validateSaveRows().ok).toBe(true)
  })

  it('a sale discount above the new total after a delete drops to 0', () => {
    const { sale } = makeSale()
    const a = sale.addChoice(goods()).row
    sale.addChoice(goods({ id: 9, code: '9' }))
    sale.mirror({ form: { ...sale.state.header, discount: '15' } })
    sale.remove('nothing')
    expect(sale.state.header.actual).toBe(7.6)
    sale.remove(a.uuid)
    expect(sale.state.rows).toHaveLength(1)
    expect(sale.state.header).toMatchObject({ total: 11.3, discount: 0, actual: 11.3 })
    expect(sale.count()).toBe(1)
    expect(sale.state.count).toBe(1)
  })

  it('actual is total − discount + cbc', () => {
    const { sale } = makeSale()
    sale.addChoice(goods())
    sale.mirror({ form: { ...sale.state.header, discount: '1.3', cbc: '0.05' }, other: 1 })
    sale.remove('')
    expect(sale.state.header.actual).toBe(10.05)
  })
})

describe('price replies', () => {
  const reply = (info, state = 'success') => ({ state, message: '查询失败', info })

  it.each([
    ['member 0 changes nothing', 'sale', { sale: 0 }, 10],
    ['member above 0 applies', 'sale', { sale: 8 }, 8],
    ['default applies nothing', 'default', { sale: 8 }, 10],
    ['ocog above 0 applies even for default', 'default', { ocog: 7 }, 7],
    ['ocog wins over the member', 'sale', { sale: 8, ocog: 6 }, 6]
  ])('%s', async (_, member, info, price) => {
    const { sale, calls } = makeSale({ fun: { price: member }, reply: reply(info) })
    const { row, pending } = sale.addChoice(goods())
    await pending
    expect(row.price).toBe(price)
    expect(sale.state.header.total).toBe(row.tpt)
    expect(calls[0]).toEqual({ type: 'retail', com: '', tax: 0, goods: 1, spec: '', cell: '' })
  })

  it('inclusive mode writes tpe and recomputes from it', async () => {
    const { sale, calls } = makeSale({ fun: { itx: true, price: 'sale' }, reply: reply({ sale: 22.6 }) })
    sale.attach({ id: 5, grade: '' })
    const { row, pending } = sale.addChoice(goods())
    await pending
    expect([row.tpe, row.price, row.tpt]).toEqual([22.6, 20, 22.6])
    expect(calls[0]).toMatchObject({ com: 5, tax: 1 })
  })

  it('a failed reply is shown and changes nothing', async () => {
    const { sale, messages } = makeSale({ fun: { price: 'sale' }, reply: reply({ sale: 3 }, 'error') })
    const { row, pending } = sale.addChoice(goods())
    await pending
    expect(row.price).toBe(10)
    expect(messages).toEqual([['error', '查询失败']])
  })

  it('a reply for a row removed meanwhile finds nothing', async () => {
    let answer
    const { sale } = makeSale({
      fun: { price: 'sale' },
      reply: () => new Promise((resolve) => (answer = resolve))
    })
    const { row, pending } = sale.addChoice(goods())
    sale.remove(row.uuid)
    answer(reply({ sale: 1 }))
    await pending
    expect(sale.state.rows).toHaveLength(0)
    expect(sale.state.header.total).toBe(0)
  })

  it('a late reply goes to the row as it stands, also after a hold and take-up', async () => {
    let answer
    const { sale } = makeSale({ fun: { price: 'sale' }, reply: () => new Promise((r) => (answer = r)) })
    const { pending } = sale.addChoice(goods())
    sale.hold()
    sale.takeUp(0)
    answer(reply({ sale: 5 }))
    await pending
    expect(sale.state.rows[0].price).toBe(5)
    expect(sale.state.header.total).toBe(5.65)
  })

  it('a reply asked for another unit than the row now has is dropped', async () => {
    let answer
    const { sale } = makeSale({ fun: { price: 'sale' }, reply: () => new Promise((r) => (answer = r)) })
    const { row, pending } = sale.addChoice(boxed())
    sale.applyEdit(row, { cellData: 12, unit: '箱', price: 30 })
    answer(reply({ sale: 2 }))
    await pending
    expect(row.price).toBe(30)
  })

  it('pickPrice', () => {
    expect(pickPrice({ ocog: '0', sale: '4' }, 'sale')).toBe('4')
    expect(pickPrice({ ocog: 0 }, 'default')).toBe(null)
    expect(pickPrice({ vip: -1 }, 'vip')).toBe(null)
  })
})

describe('row check', () => {
  const fresh = (over) => {
    const { sale } = makeSale()
    sale.addChoice(goods())
    const { row } = sale.addChoice(goods({ id: 2, code: 'x' }))
    Object.assign(row, over)
    return sale
  }

  it('an empty sale fails', () => {
    expect(makeSale().sale.validateSaveRows()).toEqual({ ok: false, message: '商品数据不可为空' })
  })

  it.each([
    [{ specList: [{ id: 1 }], specData: '' }, '表格第2行规格型号未选择'],
    [{ cellList: [{ id: 1 }], cellData: '' }, '表格第2行计量单位未选择'],
    [{ warehouseData: '' }, '表格第2行仓库未选择'],
    [{ nums: '' }, '表格第2行数量不正确'],
    [{ nums: '0' }, '表格第2行数量不正确'],
    [{ nums: 0 }, '表格第2行数量不正确'],
    [{ serialType: true, serialData: [] }, '表格第2行序列号未录入'],
    [{ serialType: true, serialData: ['a'], nums: 2 }, '表格第2行序列号与数量不等'],
    [{ batchType: true, batch: '未录' }, '表格第2行批次号未录入'],
    [{ povType: true, mfg: '未选' }, '表格第2行生产日期未选择'],
    [{ specList: [{ id: 1 }], specData: '', warehouseData: '', nums: 0 }, '表格第2行规格型号未选择']
  ])('%o → %s', (over, message) => {
    expect(fresh(over).validateSaveRows()).toEqual({ ok: false, message })
  })

  it('the first failing row wins; a first row without a warehouse fails for row 1', () => {
    const { sale } = makeSale()
    sale.addChoice(goods({ warehouse: '' }))
    sale.addChoice(goods({ warehouse: '', seq: true }))
    expect(sale.validateSaveRows().message).toBe('表格第1行仓库未选择')
  })

  it('passing rows become info rows in list order', () => {
    const { sale } = makeSale()
    sale.addChoice(goods())
    sale.addScan(scanOf(serialGoods(), 'S9', {}, 'serial'))
    const result = sale.validateSaveRows()
    expect(result.ok).toBe(true)
    expect(result.info).toHaveLength(2)
    expect(Object.keys(result.info[1])).toEqual([
      'goods', 'spec', 'cell', 'warehouse', 'price', 'tpe', 'nums', 'serial', 'batch', 'mfg',
      'discount', 'dsc', 'total', 'tax', 'tat', 'tpt', 'integral', 'field', 'data'
    ])
    expect(result.info[1]).toMatchObject({ goods: 3, warehouse: 7, serial: ['S9'], nums: 1, tpt: 1999 })
    result.info[1].serial.push('changed')
    expect(sale.state.rows[1].serialData).toEqual(['S9'])
  })
})

describe('reset, hold and take up', () => {
  it('reset restores the initial header and empties the sale', () => {
    const { sale } = makeSale()
    const initial = JSON.parse(JSON.stringify(sale.state.header))
    sale.attach({ id: 1, name: 'x' })
    sale.addChoice(goods())
    sale.mirror({ form: { ...sale.state.header, money: '5', id: 12, field: { a: 'z', b: '', c: '', d: '', e: '' } } })
    sale.reset()
    expect(sale.state.header).toEqual({ ...initial, total: 0, integral: 0, actual: 0 })
    expect(sale.state.header.field.a).toBe('')
    expect(sale.state.rows).toEqual([])
    expect(sale.state.customer).toEqual({})
    expect(initial.logistic).toEqual({ key: 'auto', number: '' })
  })

  it('hold refuses an empty sale; holds and takes up by position', () => {
    const { sale } = makeSale()
    expect(sale.hold()).toEqual({ type: 'warning', message: '商品信息为空' })
    expect(sale.state.held).toHaveLength(0)
    sale.attach({ id: 8, name: '李四', grade: 1 })
    sale.addChoice(goods())
    expect(sale.hold()).toEqual({ type: 'success', message: '挂起完成' })
    expect(sale.state.rows).toHaveLength(0)
    expect(sale.state.customer).toEqual({})
    sale.addChoice(goods({ id: 2 }))
    sale.addChoice(goods({ id: 2 }))
    sale.hold()
    sale.addChoice(goods({ id: 3 }))
    expect(sale.takeUp(0)).toEqual({ type: 'success', message: '取单完成' })
    expect(sale.state.rows.map((r) => r.key)).toEqual([1])
    expect(sale.state.customer).toMatchObject({ name: '李四', grade: 1 })
    expect(sale.state.header).toMatchObject({ customer: 8, total: 11.3 })
    expect(sale.state.held).toHaveLength(1)
    expect(sale.state.held[0].list).toHaveLength(2)
  })

  it('an edit saved after its row was held and taken up reaches the row; one for a gone row does nothing', () => {
    const { sale } = makeSale()
    const { row } = sale.addChoice(goods())
    sale.hold()
    sale.takeUp(0)
    sale.applyEdit(row, { ...row, nums: 4, tpt: 45.2 })
    expect(sale.state.rows[0].nums).toBe(4)
    expect(sale.state.header.total).toBe(45.2)
    sale.reset()
    sale.applyEdit(row, { ...row, nums: 9 })
    expect(sale.state.rows).toHaveLength(0)
    expect(sale.state.header.total).toBe(0)
  })

  it('held copies are independent of the live sale', () => {
    const { sale } = makeSale()
    sale.addChoice(goods())
    sale.hold()
    sale.takeUp(0)
    sale.raise(sale.state.rows[0])
    sale.hold()
    sale.takeUp(0)
    expect(sale.state.rows[0].nums).toBe(2)
  })
})

describe('reactive state', () => {
  it('rows added, counted up and priced through a reactive wrapper stay reactive', async () => {
    const { sale } = makeSale({ wrap: reactive, fun: { price: 'sale' }, reply: { state: 'success', info: { sale: 4 } } })
    const { row, pending } = sale.addChoice(goods())
    await pending
    expect(sale.state.rows[0]).toBe(row)
    expect(sale.state.header.total).toBe(4.52)
  })
})

it('normalSerials', () => {
  expect(normalSerials(['A1', 'A 1', ' ', 'B 2', ''])).toEqual(['A1', 'B2'])
})

// Which sale is on screen is the sale's generation; a row's `serial` is its
// serial numbers, and neither moves the other.
describe('the generation of the sale on screen', () => {
  const held = (sale) => {
    sale.addChoice(goods())
    sale.hold()
  }
  it.each([
    ['a row added', (sale) => sale.addChoice(goods()), 0],
    ['a serial number scanned', (sale) => sale.addScan(scanOf(serialGoods(), 'SN1', {}, 'serial')), 0],
    ['reset', (sale) => sale.reset(), 1],
    ['held', (sale) => held(sale), 1],
    ['taken up', (sale) => { held(sale); sale.takeUp(0) }, 2],
    ['brought back by the journal', (sale) => sale.restore({ header: {}, rows: [], customer: {} }, []), 1]
  ])('%s: %i new', (_, act, steps) => {
    const { sale } = makeSale()
    const before = sale.generation()
    act(sale)
    expect(sale.generation() - before).toBe(steps)
    expect(sale.state.serial).toBe(undefined)
  })
})
