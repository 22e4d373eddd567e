import { describe, it, expect } from 'vitest'
import { goods, makeSale, memoryJournal } from './fixtures.js'
import { coalesce } from '../../core/journal.js'

const scan = (sale, code, g = goods({ code })) => sale.addScan({ goods: g, price: {}, type: 'default', text: code })
// what the journal would hold: written as JSON, read back
const roundTrip = (value) => JSON.parse(JSON.stringify(value))

describe('the sale in the journal', () => {
  it('a sale with a customer and two held sales comes back exactly', () => {
    const { sale } = makeSale()
    scan(sale, '6901')
    sale.hold()
    scan(sale, '6902')
    scan(sale, '6902')
    sale.hold()
    sale.attach({ id: 5, name: '张三', grade: '' })
    scan(sale, '6901')
    scan(sale, '6903')
    const kept = roundTrip(sale.record())
    const held = roundTrip(sale.heldRecord())

    const { sale: again } = makeSale()
    expect(again.restore(kept, held)).toEqual({ rows: 2, held: 2 })
    expect(roundTrip(again.record())).toEqual(kept)
    expect(again.state.count).toBe(2)
    expect(again.state.customer.name).toBe('张三')
    expect(again.state.held.map((h) => h.list.map((row) => [row.code, row.nums]))).toEqual([[['6901', 1]], [['6902', 2]]])
  })

  it.each([
    ['nothing kept', null, null, { rows: 0, held: 0 }],
    ['a sale the back-office saved already', { header: { id: 42 }, rows: [{ uuid: 'x' }], customer: {} }, null, { rows: 0, held: 0 }],
    ['a record without rows', { header: {} }, [], { rows: 0, held: 0 }]
  ])('%s brings nothing back', (_, kept, held, back) => {
    const { sale } = makeSale()
    expect(sale.restore(kept, held)).toEqual(back)
    expect(sale.state.rows).toEqual([])
  })

  // Each operation and what it reports to the journal (a change of the sale
  // on screen, of the held sales, or both).
  it.each([
    ['a scan', (sale) => scan(sale, '6901'), ['sale']],
    ['attaching a customer', (sale) => sale.attach({ id: 1, name: 'a' }), ['sale']],
    ['detaching it', (sale) => sale.detach(), ['sale']],
    ['a hold', (sale) => { scan(sale, '6901'); sale.hold() }, ['sale', 'held', 'sale']],
    ['a take-up', (sale) => { scan(sale, '6901'); sale.hold(); sale.takeUp(0) }, ['sale', 'held', 'sale', 'held', 'sale']],
    ['a header change from the settlement', (sale) => sale.mirror({ form: { discount: 1 } }), ['sale']]
  ])('%s is reported', (_, act, reported) => {
    const seen = []
    const { sale } = makeSale({ changed: (what) => seen.push(what) })
    act(sale)
    expect(seen).toEqual(reported)
  })
})

describe('at most one write per 200 ms', () => {
  it('the first change writes at once, later ones once the 200 ms are over, with the latest value', async () => {
    let clock = 0
    const timers = { now: () => clock, setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout }
    const journal = memoryJournal()
    const writes = []
    let value = 1
    const writer = coalesce((v) => { writes.push([clock, v]); return journal.write('sale', v) }, () => value, 200, timers)
    writer.changed()
    await new Promise((resolve) => setTimeout(resolve, 5))
    clock = 50
    value = 2
    writer.changed()
    value = 3
    writer.changed()
    await new Promise((resolve) => setTimeout(resolve, 220))
    clock = 400
    value = 4
    writer.flush()
    expect(writes).toEqual([[0, 1], [50, 3], [400, 4]])
  })
})
