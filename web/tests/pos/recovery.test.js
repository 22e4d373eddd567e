import { describe, it, expect } from 'vitest'
import { goods, makeSale, memoryJournal } from './fixtures.js'
import { coalesce } from '@/core/journal.js'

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

// The writer's schedule: steps are "change N" (the value becomes N and is
// reported), "done" (the write on its way is on disk), "fail" (it failed),
// "cancel"; `writes` lists the values as they went out.
describe('one write of the sale in flight, the latest change queued behind it', () => {
  function harness() {
    const writes = []
    const waiting = []
    let value = 0
    const writer = coalesce((v) => {
      writes.push(v)
      return new Promise((resolve, reject) => waiting.push({ resolve, reject }))
    }, () => value)
    const step = async (what) => {
      const [verb, n] = what.split(' ')
      if (verb === 'change') {
        value = Number(n)
        writer.changed()
      } else if (verb === 'done') waiting.shift().resolve(true)
      else if (verb === 'fail') waiting.shift().reject(new Error('disk full'))
      else if (verb === 'cancel') writer.cancel()
      await new Promise((resolve) => setTimeout(resolve, 0))
    }
    return { writes, writer, step }
  }

  it.each([
    ['a change on an idle writer goes out at once', ['change 1'], [1]],
    ['changes during a write wait for it; only the latest goes, right after', ['change 1', 'change 2', 'change 3', 'change 4', 'done'], [1, 4]],
    ['a burst of five scans: the fifth row is written as soon as the first write is back', ['change 1', 'change 2', 'change 3', 'change 4', 'change 5', 'done', 'done'], [1, 5]],
    ['a change after the writes are back goes out at once again', ['change 1', 'done', 'change 2'], [1, 2]],
    ['a failed write does not hold the next one back', ['change 1', 'change 2', 'fail', 'change 3'], [1, 2]],
    ['cancel drops the queued change, not the write on its way', ['change 1', 'change 2', 'cancel', 'done', 'change 3'], [1, 3]]
  ])('%s', async (_, steps, writes) => {
    const h = harness()
    for (const what of steps) await h.step(what)
    expect(h.writes).toEqual(writes)
  })

  it('flush and finish resolve once the value as it is now is on disk', async () => {
    const h = harness()
    await h.step('change 1')
    const flushed = h.writer.flush()
    let settled = false
    flushed.then(() => { settled = true })
    const finished = h.writer.finish()
    await h.step('done')
    expect(settled).toBe(false)
    expect(h.writes).toEqual([1, 1])
    await h.step('done')
    expect(await flushed).toBe(true)
    expect(await finished).toBe(true)
    // nothing waits: finish gives the last write, sends nothing
    expect(await h.writer.finish()).toBe(true)
    expect(h.writes).toEqual([1, 1])
  })
})
