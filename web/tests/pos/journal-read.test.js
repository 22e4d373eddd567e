// Entries read back at start-up that are valid JSON of the wrong shape, too
// deep or no JSON at all: each is moved aside and told like a corrupt file,
// and what the other entries hold still comes back.
import { describe, it, expect } from 'vitest'
import { CORRUPT_TEXT, READ_FAILED_TEXT, createJournal, depth } from '@/core/journal.js'
import { saleEntries } from '@/views/pos/recovery/entries.js'
import { createTrail } from '@/views/pos/recovery/trail.js'
import { resumeCharges } from '@/views/pos/settle/scanpay.js'
import { reopens } from '@/views/pos/recovery/useRecovery.js'
import { makeSale } from './fixtures.js'

// The host's journal commands over entries kept as text.
function fakeHost(texts) {
  const files = new Map(Object.entries(texts))
  const aside = []
  const invoke = async (key, { name, value }) => {
    if (key === 'journal.read') return { value: files.get(name) ?? null, corrupt: false }
    if (key === 'journal.write') files.set(name, value)
    if (key === 'journal.remove') files.delete(name)
    if (key === 'journal.discard' && files.has(name)) {
      aside.push([name, files.get(name)])
      files.delete(name)
    }
    return null
  }
  return { invoke, aside, list: (name) => JSON.parse(files.get(name) ?? '[]') }
}

const KEPT = {
  sale: { header: { id: 0 }, rows: [{ uuid: 'r1', name: '苹果' }], customer: {} },
  held: [{ form: { id: 0 }, list: [{ uuid: 'h1', name: '香蕉' }], customer: {} }],
  settle: { key: 'S1', form: { accounts: [{ type: 'cash', money: 1, number: '' }] }, info: [{ goods: 1 }], customer: {}, save: { state: 'idle' } },
  // a charge that never got its order number: an orphan at once when resumed
  wallet: [{ id: 'c1', sale: 'S1', type: 'wechat', service: '微信支付', money: 1, code: '0001', order: '', state: 'charging' }],
  orphans: [{ id: 'o1', service: '支付宝', type: 'alipay', money: 2, number: 'A1', order: '', why: '单据已作废' }]
}

// The restore of the cashier screen, on the entries as kept.
async function restore(planted) {
  const texts = Object.fromEntries(Object.entries(KEPT).map(([name, value]) => [name, JSON.stringify(value)]))
  const host = fakeHost({ ...texts, ...planted })
  const said = []
  const journal = createJournal({ invoke: host.invoke, scope: () => ({ server: 'http://s', user: '7' }), say: (_, text) => said.push(text) })
  const entries = saleEntries(journal)
  const trail = createTrail({ journal, notice: () => {} })
  const { sale } = makeSale()
  const [{ sale: kept, held, settle }, charges] = await Promise.all([entries.read(), trail.charges()])
  const back = sale.restore(kept, held)
  const orphans = await trail.showAll()
  const reopened = reopens(settle, charges, orphans)
  await resumeCharges({ trail, api: { wechat: {} }, account: () => '', book: () => false })
  return {
    back,
    reopened,
    orphans: host.list('orphans').map((record) => record.why),
    aside: host.aside.map(([name]) => name),
    planted: host.aside.map(([, text]) => text),
    said
  }
}

const deep = (n) => '['.repeat(n) + ']'.repeat(n)

describe('entries of the wrong shape at start-up', () => {
  it('all of them whole: everything comes back', async () => {
    expect(await restore({})).toEqual({
      back: { rows: 1, held: 1 }, reopened: true, orphans: ['单据已作废', '收款结果未知'], aside: [], planted: [], said: []
    })
  })

  const all = { back: { rows: 1, held: 1 }, reopened: true, orphans: ['单据已作废', '收款结果未知'] }
  it.each([
    ['rows that are not rows', 'sale', '{"header":{},"rows":[null,5,"x"],"customer":{}}', { back: { rows: 0, held: 1 } }],
    ['a sale that is a list', 'sale', '[{"rows":[]}]', { back: { rows: 0, held: 1 } }],
    ['a row nested 100,000 deep', 'sale', `{"rows":[{"uuid":"r1","spec":${deep(100000)}}]}`, { back: { rows: 0, held: 1 } }],
    ['held sales nested 100,000 deep', 'held', deep(100000), { back: { rows: 1, held: 0 } }],
    ['a held sale without rows', 'held', '[{"form":{},"customer":{}}]', { back: { rows: 1, held: 0 } }],
    ['payment lines that are text', 'settle', '{"key":"S1","form":{"accounts":"x"},"save":{"state":"idle"}}', { reopened: false }],
    ['a settlement without its save', 'settle', '{"key":"S1","form":{"accounts":[]}}', { reopened: false }],
    ['a settlement that is no JSON', 'settle', '{"key":', { reopened: false }],
    ['charges that are an object', 'wallet', '{}', { orphans: ['单据已作废'] }],
    ['a charge without its type', 'wallet', '[{"id":"c1","order":""}]', { orphans: ['单据已作废'] }],
    ['an orphan without its id', 'orphans', '[{"service":"支付宝","money":2}]', { orphans: ['收款结果未知'] }]
  ])('%s (%s): moved aside and told, the rest comes back', async (_, name, text, differs) => {
    expect(await restore({ [name]: text })).toEqual({ ...all, ...differs, aside: [name], planted: [text], said: [CORRUPT_TEXT] })
  })

  it('a refused read is told with its reason and reads as nothing', async () => {
    const said = []
    const journal = createJournal({
      invoke: async () => { throw new Error('journal entry sale could not be read: its folder belongs to another user') },
      scope: () => ({ server: 's', user: '7' }),
      say: (_, text) => said.push(text)
    })
    expect(await journal.read('sale')).toBe(null)
    expect(said).toEqual([`${READ_FAILED_TEXT}：journal entry sale could not be read: its folder belongs to another user`])
  })
})

describe('how deep JSON text nests', () => {
  it.each([
    ['a number', '1', 0],
    ['an empty list', '[]', 1],
    ['objects in lists', '{"a":[{"b":[]}]}', 4],
    ['brackets inside strings', '["[[[[", "}}"]', 1],
    ['an escaped quote before brackets', '{"a":"\\"[[["}', 1],
    ['siblings', '[[],[[]]]', 3],
    ['100,000 levels', deep(100000), 100000]
  ])('%s → %i', (_, text, levels) => {
    expect(depth(text)).toBe(levels)
  })
})
