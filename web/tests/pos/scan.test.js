import { describe, it, expect } from 'vitest'
import { scanInto } from '@/views/pos/sale/scan.js'
import { goods, makeSale } from './fixtures.js'

// Replies answered by hand, in any order.
function server() {
  const asked = []
  const lookup = (code) => new Promise((resolve, reject) => asked.push({ code, resolve, reject }))
  const found = (g) => ({ state: 'success', info: { goods: g, price: {}, type: 'default' } })
  return { asked, lookup, found }
}

const lines = (sale) => sale.state.pending.map((line) => line.code)
const quantities = (sale) => sale.state.rows.map((row) => [row.code, Number(row.nums)])

describe('pending scans', () => {
  it('three scans of one code while the server is slow: three lines, then quantity 3', async () => {
    const { sale } = makeSale()
    const { asked, lookup, found } = server()
    const scans = [1, 2, 3].map(() => scanInto(sale, lookup, '6901'))
    expect(lines(sale)).toEqual(['6901', '6901', '6901'])
    expect(sale.state.rows).toEqual([])
    // the second reply first: its line goes, the other two stay
    asked[1].resolve(found(goods()))
    await scans[1]
    expect(lines(sale)).toEqual(['6901', '6901'])
    expect(quantities(sale)).toEqual([['6901', 1]])
    asked[0].resolve(found(goods()))
    asked[2].resolve(found(goods()))
    expect((await Promise.all(scans)).map((r) => r.outcome)).toEqual(['row', 'row', 'row'])
    expect(lines(sale)).toEqual([])
    expect(quantities(sale)).toEqual([['6901', 3]])
  })

  it.each([
    ['a refusal', (a) => a.resolve({ state: 'warning', message: '未查询到商品信息' }), 'refused'],
    ['no answer (given up after 15 s or refused by the network)', (a) => a.reject(new Error('timeout of 15000ms exceeded')), 'failed']
  ])('%s takes the line away and adds nothing', async (_, answer, outcome) => {
    const { sale } = makeSale()
    const { asked, lookup } = server()
    const scan = scanInto(sale, lookup, '6909')
    answer(asked[0])
    expect((await scan).outcome).toBe(outcome)
    expect(lines(sale)).toEqual([])
    expect(sale.state.rows).toEqual([])
  })

  it.each([
    ['reset', (sale) => sale.reset()],
    ['held', (sale) => sale.hold()],
    ['replaced by a held sale', (sale) => sale.takeUp(0)]
  ])('a reply for a sale that was %s lands nowhere', async (_, change) => {
    const { sale } = makeSale()
    const { asked, lookup, found } = server()
    sale.addScan({ goods: goods({ id: 9, code: '6908' }), price: {}, type: 'default', text: '6908' })
    sale.hold()
    sale.addScan({ goods: goods({ id: 9, code: '6908' }), price: {}, type: 'default', text: '6908' })
    const scan = scanInto(sale, lookup, '6901')
    change(sale)
    asked[0].resolve(found(goods()))
    expect((await scan).outcome).toBe('gone')
    const everywhere = [...sale.state.rows, ...sale.state.held.flatMap((held) => held.list)]
    expect(everywhere.map((row) => row.code)).not.toContain('6901')
    expect(lines(sale)).toEqual([])
  })
})

describe('keys wait for the lookups of the sale', () => {
  it('acts at once when nothing is out', () => {
    const { sale } = makeSale()
    let ran = false
    sale.afterLookups(() => { ran = true })
    expect(ran).toBe(true)
  })

  it('waits for the scan and its price lookup, then acts in key order', async () => {
    let answerPrice
    const { sale } = makeSale({ fun: { price: 'vip' }, reply: () => new Promise((resolve) => { answerPrice = resolve }) })
    const { asked, lookup, found } = server()
    scanInto(sale, lookup, '6901')
    const seen = []
    const settle = sale.afterLookups(() => seen.push(['settle', sale.state.header.total]))
    const reset = sale.afterLookups(() => { seen.push(['reset']); sale.reset() })
    asked[0].resolve(found(goods()))
    await new Promise((resolve) => setTimeout(resolve, 0))
    // the row is there, its price lookup is not back yet
    expect(sale.state.rows.length).toBe(1)
    expect(seen).toEqual([])
    answerPrice({ state: 'success', info: { vip: 8 } })
    await Promise.all([settle, reset])
    // the customer price (8 + 13 % tax) is in the total the settlement sees
    expect(seen).toEqual([['settle', 9.04], ['reset']])
    expect(sale.state.rows).toEqual([])
  })

  it('a failed lookup does not stop the keys', async () => {
    const { sale } = makeSale()
    const { asked, lookup } = server()
    scanInto(sale, lookup, '6901')
    const acted = sale.afterLookups(() => 'acted')
    asked[0].reject(new Error('Network Error'))
    await expect(acted).resolves.toBe('acted')
  })
})
