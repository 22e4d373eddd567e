// The journal's write side against a fake bridge: what a write resolves, the
// strip's state, and an entry too big for the host.
import { describe, it, expect } from 'vitest'
import { createJournal, entryText, stripText, CUT_CHARS, LIMIT_BYTES, UNKEPT_TEXT } from '@/core/journal.js'

const FULL = 'journal entry sale could not be written: No space left on device'

// answers: what the bridge does with each write in turn: 'ok', an Error, or
// 'none' (no host: "not available")
function rig(answers, { signedIn = true } = {}) {
  const sent = []
  const told = []
  const journal = createJournal({
    invoke: async (key, args) => {
      sent.push([key, args])
      const next = answers.shift()
      if (next === 'none') throw new Error('host command journal.write is not available')
      if (next instanceof Error) throw next
      return null
    },
    scope: () => (signedIn ? { server: 'http://bo', user: 7 } : null),
    say: (type, text) => told.push([type, text])
  })
  return { journal, sent, told }
}

describe('a write', () => {
  it.each([
    ['on disk', ['ok'], [{ kept: true, reason: '' }], ''],
    ['no host', ['none'], [{ kept: false, reason: '' }], ''],
    ['a full disk', [new Error(FULL)], [{ kept: false, reason: FULL }], UNKEPT_TEXT],
    ['a full disk, then room again', [new Error(FULL), 'ok'], [{ kept: false, reason: FULL }, { kept: true, reason: '' }], ''],
    ['room, then a full disk', ['ok', new Error(FULL)], [{ kept: true, reason: '' }, { kept: false, reason: FULL }], UNKEPT_TEXT]
  ])('%s', async (_, answers, outcomes, strip) => {
    const { journal, told } = rig(answers)
    const got = []
    for (let i = 0; i < outcomes.length; i++) got.push(await journal.keep('sale', { rows: [i] }))
    expect(got).toEqual(outcomes)
    expect(stripText(journal.state)).toBe(strip)
    // the strip tells it, no transient message
    expect(told).toEqual([])
  })

  it('is busy while a write or a removal is out, failed ones included', async () => {
    const { journal } = rig(['ok', new Error(FULL), 'ok'])
    const write = journal.keep('sale', { rows: [] })
    const failed = journal.keep('held', [])
    expect(journal.busy()).toBe(true)
    await Promise.all([write, failed])
    expect(journal.busy()).toBe(false)
    const removal = journal.remove('settle')
    expect(journal.busy()).toBe(true)
    await removal
    expect(journal.busy()).toBe(false)
  })

  it('write resolves whether the value is on disk', async () => {
    const { journal } = rig(['ok', new Error(FULL), 'none'])
    expect([await journal.write('sale', 1), await journal.write('sale', 2), await journal.write('sale', 3)]).toEqual([true, false, false])
  })

  it('nothing goes to the host before the cashier has signed in', async () => {
    const { journal, sent } = rig([], { signedIn: false })
    expect(await journal.keep('sale', {})).toEqual({ kept: false, reason: '' })
    expect([sent, journal.state.failing]).toEqual([[], ''])
  })

  it('a value JSON cannot take is a failure of its own, and the strip shows', async () => {
    const { journal, sent } = rig([])
    const cyclic = {}
    cyclic.self = cyclic
    const outcome = await journal.keep('sale', cyclic)
    expect(outcome.kept).toBe(false)
    expect(outcome.reason).toMatch(/circular/i)
    expect([sent, stripText(journal.state)]).toEqual([[], UNKEPT_TEXT])
  })
})

describe('an entry too big for the host', () => {
  const row = (name) => ({ uuid: 'r1', code: '6900000000069', name, nums: 2 })
  const huge = 'x'.repeat(5 * 1024 * 1024)

  it.each([
    ['a small sale stays as it is', { rows: [row('牛奶')] }, { rows: [row('牛奶')] }],
    ['a 5 MB goods name is cut, the rest is whole', { rows: [row(huge), row('牛奶')], customer: { name: '张三' } },
      { rows: [row('x'.repeat(CUT_CHARS)), row('牛奶')], customer: { name: '张三' } }],
    // a pair is kept or dropped whole
    ['a cut through a surrogate pair', { rows: [row('a'.repeat(CUT_CHARS - 1) + '😀'.repeat(2 * 1024 * 1024))] },
      { rows: [row('a'.repeat(CUT_CHARS - 1))] }],
    // 1.5 M characters of three bytes each: over the limit in bytes only
    ['a name over the limit in UTF-8 bytes', { rows: [row('汉'.repeat(1.5 * 1024 * 1024))] }, { rows: [row('汉'.repeat(CUT_CHARS))] }]
  ])('%s', (_, value, kept) => {
    expect(JSON.parse(entryText(value))).toEqual(kept)
  })

  it('a long text under the limit is not cut', () => {
    const value = { rows: [row('y'.repeat(1024 * 1024))] }
    expect(entryText(value)).toBe(JSON.stringify(value))
  })

  it('an entry still too big once cut goes to the host as it is and its refusal shows in the strip', async () => {
    const refusal = new Error('journal entry held is larger than 4 MiB')
    const { journal, sent } = rig([refusal])
    const many = Array.from({ length: (LIMIT_BYTES / 1000) | 0 }, (_, i) => ({ n: 'z'.repeat(1000), i }))
    expect(await journal.keep('held', many)).toEqual({ kept: false, reason: refusal.message })
    expect(sent[0][1].value).toBe(JSON.stringify(many))
    expect(stripText(journal.state)).toBe(UNKEPT_TEXT)
  })
})
