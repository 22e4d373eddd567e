import { describe, it, expect, vi, afterEach } from 'vitest'
import { makeSale, math } from './fixtures.js'
import { createSettle, paymentTabs } from '@/views/pos/sale/settle.js'
import { closeRules, createSettlementOwner } from '@/views/pos/sale/settlement.js'
import { initialHeader } from '@/views/pos/sale/document.js'

// the sale's holder of the settlement on screen
const settlementOnScreen = createSettlementOwner()

const PAY = {
  cash: { state: true, account: 1 },
  wechat: { state: true, account: 3 },
  alipay: { state: true, account: 4 },
  bank: { state: true, account: 2 },
  other: { state: true, account: 5 }
}

// A settlement of a sale of `total` against a server that saves as id 42 and
// examines; `answers` replaces the confirmation boxes in order (true = ok).
// `disk` (entry) => { kept, reason } is what the journal answers a write.
function open({ total = 100, customer = {}, pay = PAY, iro = 0.01, answers = [], receipt = false, save, examine, resume, accounts = [], disk } = {}) {
  const header = { ...initialHeader(), customer: customer.id ?? '', total, actual: total, discount: 0, cbc: 0, accounts }
  const log = { saves: [], examines: [], confirms: [], told: [], prints: [], mirrors: [], scans: [], kept: [], finished: 0 }
  const settle = createSettle(
    {
      math,
      sys: () => ({ fun: { iro }, pay }),
      user: () => ({ frame: 3, id: 7, person: 9 }),
      receipt: () => receipt,
      api: {
        save: (body) => {
          log.saves.push(JSON.parse(JSON.stringify(body)))
          log.kept.push('→ save')
          return Promise.resolve(save ? save(body) : { state: 'success', message: '', info: 42 })
        },
        examine: (body) => {
          log.examines.push(body)
          return Promise.resolve(examine ? examine(body) : { state: 'success', message: '', info: null })
        },
        persons: () => Promise.resolve({ state: 'success', info: { data: [{ id: 9, name: '导购' }] } })
      },
      confirm: (text, options) => {
        log.confirms.push([text, options.ok, options.cancel])
        return Promise.resolve(answers.length ? answers.shift() : true)
      },
      tell: (reply) => log.told.push([reply.state, reply.message]),
      print: (id) => log.prints.push(id),
      scanPay: (type) => log.scans.push(type),
      scanning: () => false,
      change: (payload) => log.mirrors.push(payload),
      today: () => '2026-12-14',
      keep: (entry) => {
        log.kept.push(entry)
        return disk?.(entry)
      },
      finished: () => log.finished++
    },
    { customer, form: header, info: [{ goods: 1 }], key: 'S1', resume }
  )
  const s = settle.state
  const type = (field, value) => {
    s.form[field] = value
    settle.edit(field)
  }
  const view = () => ({ tendered: s.screen.tendered, ar: s.ar, sc: s.sc, aem: s.aem, aei: s.aei, money: s.form.money })
  return { settle, s, log, type, view, header }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('opening', () => {
  it('works on a copy with the cashier, today and the person set', () => {
    const { s, header } = open()
    expect([s.form.frame, s.form.time, s.form.user, s.form.person]).toEqual([3, '2026-12-14', 7, 9])
    s.form.accounts.push({ type: 'cash' })
    expect(header.accounts).toEqual([])
    expect(header.time).toBe('')
  })

  it('keeps what only the dialog shows in one object, apart from the sale', async () => {
    const { settle, s } = open()
    await settle.loadPersons()
    expect(s.screen).toEqual({
      tendered: 100,
      tabs: paymentTabs(PAY),
      method: 'cash',
      persons: [{ id: 9, name: '导购' }],
      confirming: false
    })
    for (const field of Object.keys(s.screen)) expect(s).not.toHaveProperty(field)
  })

  it('presets the tendered amount to what is due', () => {
    const { view } = open({ total: 88.8 })
    expect(view()).toEqual({ tendered: 88.8, ar: 88.8, sc: 0, aem: 0, aei: 0, money: 0 })
  })

  it.each([
    [PAY, ['1 现金', '2 微信', '3 支付宝', '4 网银', '5 三方'], 'cash'],
    [{ ...PAY, cash: { state: false } }, ['1 微信', '2 支付宝', '3 网银', '4 三方'], 'wechat'],
    [{ bank: { state: true, account: 2 } }, ['1 网银'], 'bank'],
    [{}, [], '']
  ])('tabs of %o', (pay, labels, first) => {
    expect(paymentTabs(pay).map((t) => t.label)).toEqual(labels)
    expect(open({ pay }).s.screen.method).toBe(first)
  })
})

describe('document edits', () => {
  it.each([
    ['discount within total', [['discount', '5.5'], ['cbc', '2']], { discount: '5.5', cbc: '2', actual: 96.5 }, 96.5],
    ['discount above total', [['discount', '100.01']], { discount: 0, cbc: 0, actual: 100 }, 100],
    ['discount "abc"', [['discount', 'abc']], { discount: 0, cbc: 0, actual: 100 }, 100],
    ['discount with five decimals', [['discount', '1.23456']], { discount: 0, cbc: 0, actual: 100 }, 100],
    ['cbc "abc"', [['cbc', 'abc']], { discount: 0, cbc: 0, actual: 100 }, 100],
    ['actual within limit', [['cbc', '2'], ['actual', '90']], { discount: 12, cbc: '2', actual: '90' }, 90],
    ['actual up to total + cbc', [['cbc', '2'], ['actual', '102']], { discount: 0, cbc: '2', actual: '102' }, 102],
    ['actual above total + cbc', [['cbc', '2'], ['actual', '102.5']], { discount: 102, cbc: '2', actual: 0 }, 0],
    ['actual "abc"', [['actual', 'abc']], { discount: 100, cbc: 0, actual: 0 }, 0]
  ])('%s', (_, edits, amounts, due) => {
    const { s, type } = open()
    for (const [field, value] of edits) type(field, value)
    expect({ discount: s.form.discount, cbc: s.form.cbc, actual: s.form.actual }).toEqual(amounts)
    expect([s.ar, s.screen.tendered]).toEqual([due, due])
  })

  it.each([
    ['1200.5', '1200.5'],
    ['12.345', 0],
    ['abc', 0],
    ['-3', 0]
  ])('points %s → %s, without recalculation', (entry, points) => {
    const { s, type } = open()
    s.screen.tendered = '7'
    type('integral', entry)
    expect(s.form.integral).toBe(points)
    expect(s.screen.tendered).toBe('7')
  })

  // An entry that would take 实际金额 below 0 is refused and the field
  // goes back to what it held; the others keep theirs.
  it.each([
    ['客承费用 taken back after 实际金额 was set below the total',
      [['cbc', '36.35'], ['actual', '12.1155'], ['cbc', '0']],
      { discount: 60.5845, cbc: '36.35', actual: '12.1155' }, 12.1155],
    ['客承费用 taken back to a value still too small',
      [['cbc', '36.35'], ['actual', '1'], ['cbc', '10']],
      { discount: 71.7, cbc: '36.35', actual: '1' }, 1]
  ])('%s', (_, edits, amounts, due) => {
    const { s, type, log } = open({ total: 36.35 })
    for (const [field, value] of edits) type(field, value)
    expect(log.told).toEqual([['warning', '实际金额不能小于0']])
    expect({ discount: s.form.discount, cbc: s.form.cbc, actual: s.form.actual }).toEqual(amounts)
    expect([s.ar, s.screen.tendered, s.sc]).toEqual([due, due, 0])
    expect(log.mirrors.at(-1).form.actual).toBe(amounts.actual)
  })

  it('F5 with an amount due below 0 saves nothing', async () => {
    const { settle, s, log } = open({ total: 36.35, accounts: [] })
    // as a settlement written before the rule would come back
    s.form.discount = 60.5845
    s.form.actual = -24.2345
    settle.recalc()
    await settle.settle()
    expect(log.saves).toEqual([])
    expect(log.told).toEqual([['warning', '实际金额不能小于0']])
  })

  // Typed amounts stay the decimal text they were typed as, up to 12 integer
  // digits; longer ones or exponents are refused like any failed entry.
  it.each([
    ['cbc', '12.50', '12.50'],
    ['cbc', '99999999999.9999', '99999999999.9999'],
    ['cbc', '123456789012345.6789', 0],
    ['cbc', '1e3', 0],
    ['cbc', '9'.repeat(40), 0],
    ['discount', '10.10', '10.10'],
    ['discount', '1E1', 0],
    ['actual', '90.0', '90.0'],
    ['actual', '1e1', 0],
    ['integral', '120.50', '120.50'],
    ['integral', '1000000000000', 0]
  ])('%s %s is kept as %o', (field, entry, kept) => {
    const { s, type } = open({ total: 100 })
    type(field, entry)
    expect(s.form[field]).toBe(kept)
    for (const key of ['discount', 'cbc', 'actual']) expect(Number.isFinite(Number(s.form[key])), key).toBe(true)
  })

  it('a typed amount reaches the save as typed', async () => {
    const { settle, s, type, log } = open({ total: 100, answers: [true] })
    type('cbc', '12.50')
    type('actual', '100.10')
    s.screen.tendered = '100.10'
    await settle.settle()
    expect(log.saves).toHaveLength(1)
    expect([log.saves[0].form.cbc, log.saves[0].form.actual, log.saves[0].form.discount]).toEqual(['12.50', '100.10', 12.4])
  })

  it('every edit is mirrored with a copy of the working form', () => {
    const { s, type, log } = open()
    type('discount', '10')
    const last = log.mirrors.at(-1).form
    expect(last.actual).toBe(90)
    expect(last).not.toBe(s.form)
  })
})

describe('keypad', () => {
  it.each([
    [['clear', '1', '2', '.', '5'], '12.5', 0],
    [['clear', '1', '2', '0'], '120', 20],
    [['00'], '10000', 9900],
    [['back', 'back', 'back'], '', 0],
    [['clear', '1', '.', '.', '2'], '1..2', 0]
  ])('%o → %s, change %s', (keys, text, sc) => {
    const { settle, s } = open()
    for (const k of keys) settle.key(k)
    expect([s.screen.tendered, s.sc]).toEqual([text, sc])
  })
})

describe('settle action', () => {
  it('a sale of 0 saves at once with no payment lines', async () => {
    const { settle, s, log } = open({ total: 0 })
    expect(s.ar).toBe(0)
    await settle.settle()
    expect(log.confirms).toEqual([])
    expect(log.saves).toHaveLength(1)
    expect(log.saves[0].form.accounts).toEqual([])
    expect(log.saves[0].cost).toEqual([])
    expect(log.saves[0].info).toEqual([{ goods: 1 }])
    expect(log.examines).toEqual([{ id: [42] }])
    expect(s.done).toBe(true)
  })

  it.each(['1.23456', '1..2', '0', '', 'abc', '-5', '1000000000000', '1e3', '9'.repeat(40)])('tendered %o is refused', async (text) => {
    const { settle, s, log } = open()
    s.screen.tendered = text
    await settle.settle()
    expect(log.told).toEqual([['warning', '收款金额不正确']])
    expect([log.confirms, log.saves, s.form.accounts]).toEqual([[], [], []])
  })

  it('cash 120 on 100: asks with the change, books 100 and saves without a second F5', async () => {
    const { settle, s, log } = open()
    s.screen.tendered = '120'
    settle.keyed()
    await settle.settle()
    await flush()
    expect(log.confirms).toEqual([['收款 120 元，找零 20 元。', '确定', '取消']])
    expect(s.form.accounts).toEqual([{ type: 'cash', money: 100, number: '', account: 1 }])
    expect(Object.keys(s.form.accounts[0])).toEqual(['type', 'money', 'number', 'account'])
    expect(log.saves).toHaveLength(1)
    expect(log.saves[0].form.money).toBe(100)
    expect(s.form.id).toBe(42)
    expect(s.done).toBe(true)
    expect(s.change).toBe(20)
  })

  it('cash 30 on 100: one line, the rest preset, the document amounts locked', async () => {
    const { settle, s, log } = open()
    s.screen.tendered = '30'
    settle.keyed()
    await settle.settle()
    expect(s.form.accounts).toEqual([{ type: 'cash', money: 30, number: '', account: 1 }])
    expect([s.screen.tendered, s.ar, s.form.money]).toEqual([70, 70, 30])
    expect(settle.editable()).toBe(false)
    expect(log.saves).toEqual([])
    expect(log.mirrors.at(-1).form.money).toBe(30)
  })

  it.each([
    ['bank', { ...PAY, cash: { state: false }, wechat: { state: false }, alipay: { state: false } }, 2],
    ['other', { other: { state: true, account: 5 } }, 5]
  ])('%s asks with the same text and books to its account', async (type, pay, account) => {
    const { settle, s, log } = open({ pay })
    s.screen.tendered = '100'
    await settle.settle()
    expect(log.confirms[0][0]).toBe('收款 100 元，找零 0 元。')
    expect(s.form.accounts).toEqual([{ type, money: 100, number: '', account }])
  })

  it('取消 changes nothing', async () => {
    const { settle, s, log } = open({ answers: [false] })
    await settle.settle()
    expect([s.form.accounts, log.saves, s.ar]).toEqual([[], [], 100])
  })

  it('a wallet tab opens its scan-to-pay dialog; no method does nothing', async () => {
    const a = open()
    a.s.screen.method = 'alipay'
    await a.settle.settle()
    expect(a.log.scans).toEqual(['alipay'])
    const b = open({ pay: {} })
    await b.settle.settle()
    expect([b.log.confirms, b.log.scans, b.log.told]).toEqual([[], [], []])
  })

  it('F5 while the cash confirmation is open asks no second time', async () => {
    let release
    const box = new Promise((resolve) => (release = resolve))
    const { settle, s, log } = open({ answers: [box] })
    const first = settle.settle()
    await settle.settle()
    expect(log.confirms).toHaveLength(1)
    release(true)
    await first
    expect(s.form.accounts).toHaveLength(1)
  })
})

describe('customer balance and points', () => {
  it.each([
    ['balance 30', { money: 30 }, 30, { money: 30, ar: 70 }],
    ['balance 150', { money: 150 }, 100, { money: 100, ar: 0 }]
  ])('%s on 100', (_, customer, offer, after) => {
    const { settle, s, log } = open({ customer: { id: 5, ...customer } })
    expect(s.aem).toBe(offer)
    settle.toggleBalance()
    expect({ money: s.form.money, ar: s.ar }).toEqual(after)
    expect(s.form.accounts).toEqual([{ type: 'money', money: offer, number: '' }])
    expect(log.saves).toEqual([])
    settle.toggleBalance()
    expect([s.form.accounts, s.ar]).toEqual([[], 100])
  })

  it('points 1000 at 0.01 offer 10 and spend 1000 points', () => {
    const { settle, s } = open({ customer: { id: 5, integral: 1000 } })
    expect(s.aei).toBe(10)
    settle.togglePoints()
    expect(s.form.accounts).toEqual([{ type: 'integral', money: 10, number: '', iro: 0.01, integral: 1000 }])
    expect([s.ar, s.form.money]).toEqual([90, 10])
  })

  it('the applied balance stays as offered while points follow what is due', async () => {
    const { settle, s } = open({ customer: { id: 5, money: 30, integral: 100000 } })
    expect([s.aem, s.aei]).toEqual([30, 100])
    settle.toggleBalance()
    expect([s.aem, s.aei]).toEqual([30, 70])
    s.screen.tendered = '50'
    await settle.settle()
    expect([s.ar, s.aem, s.aei]).toEqual([20, 30, 20])
  })

  it.each([
    ['negative balance', { money: -20, integral: 0 }, -20, 0],
    ['no balance or points', {}, 0, 0],
    ['negative points', { money: 0, integral: -50 }, 0, 0]
  ])('%s: offers shown, cards do nothing', (_, customer, aem, aei) => {
    const { settle, s } = open({ customer: { id: 5, ...customer } })
    expect([s.aem, s.aei]).toEqual([aem, aei])
    expect([settle.toggleBalance(), settle.togglePoints()]).toEqual([false, false])
    expect(s.form.accounts).toEqual([])
  })
})

describe('save and examine', () => {
  it('refuses to save while something is outstanding', async () => {
    const { settle, log } = open()
    await settle.save()
    expect(log.told).toEqual([['warning', '收款金额与实际金额不符']])
    expect(log.saves).toEqual([])
  })

  it('a refused save is told and F5 tries again', async () => {
    let refuse = true
    const { settle, s, log } = open({
      total: 0,
      save: () => (refuse ? { state: 'error', message: '单据金额与商品合计不符' } : { state: 'success', info: 42 })
    })
    await settle.settle()
    expect(log.told).toEqual([['error', '单据金额与商品合计不符']])
    expect(s.form.id).toBe(0)
    refuse = false
    await settle.settle()
    expect([log.saves.length, s.form.id, s.done]).toEqual([2, 42, true])
  })

  // A save without an HTTP answer may have been saved by the back-office: the
  // next F5 asks before sending it again. One with an answer (an error status)
  // is simply tried again.
  const noAnswer = () => Object.assign(new Error('Network Error'), { code: 'ERR_NETWORK' })
  const status500 = () => Object.assign(new Error('status 500'), { response: { status: 500 } })
  it.each([
    ['no answer, 再次保存', noAnswer, [true], 2, 42],
    ['no answer, 取消', noAnswer, [false], 1, 0],
    ['an error status', status500, [], 2, 42]
  ])('a save that fails in transport: %s', async (_, failure, answers, saves, id) => {
    let fail = true
    const { settle, s, log } = open({
      total: 10,
      answers: [true, ...answers],
      save: () => (fail ? Promise.reject(failure()) : { state: 'success', info: 42 })
    })
    s.screen.tendered = '10'
    await settle.settle()
    expect([s.form.id, s.saving, log.told, s.form.accounts.length]).toEqual([0, false, [], 1])
    fail = false
    await settle.settle()
    const asked = log.confirms.slice(1)
    expect(asked).toEqual(answers.length
      ? [[expect.stringMatching(/^上一次保存（\d\d:\d\d:\d\d）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。确定再次保存吗？$/), '再次保存', '取消']]
      : [])
    expect([log.saves.length, s.form.id, s.form.accounts.length, s.saving]).toEqual([saves, id, 1, false])
  })

  it.each([
    [true, [42]],
    [false, []]
  ])('examined: completion, printed when automatic printing is %s', async (receipt, prints) => {
    const { settle, s, log } = open({ total: 0, receipt })
    await settle.settle()
    expect(s.done).toBe(true)
    expect(log.prints).toEqual(prints)
  })

  it.each([
    ['继续', true, true, [42]],
    ['取消', false, false, []]
  ])('refused examination, %s', async (_, answer, done, prints) => {
    const { settle, s, log } = open({
      total: 0,
      receipt: true,
      answers: [answer],
      examine: () => ({ state: 'warning', message: '商品[可乐]在[门店仓]库存不足，当前库存0' })
    })
    await settle.settle()
    expect(log.confirms).toEqual([['商品[可乐]在[门店仓]库存不足，当前库存0', '继续', '取消']])
    expect([s.done, log.prints]).toEqual([done, prints])
    expect(log.mirrors.at(-1).form.id).toBe(42)
    // saved: F5 is dead, F8 prints
    await settle.settle()
    expect([log.saves.length, log.examines.length]).toEqual([1, 1])
    settle.receipt()
    expect(log.prints).toEqual([...prints, 42])
  })

  it('F8 before the sale is saved prints nothing', () => {
    const { settle, log } = open()
    settle.receipt()
    expect(log.prints).toEqual([])
  })
})

describe('wallet payments', () => {
  const line = (money, number) => ({ type: 'wechat', money, number, account: 3 })

  it('books each payment number once, members in order', () => {
    const { settle, s } = open()
    expect(settle.book({ account: 3, number: 'W1', money: 30, type: 'wechat' })).toBe(true)
    expect(settle.book(line(30, 'W1'))).toBe(false)
    expect(s.form.accounts).toEqual([line(30, 'W1')])
    expect(Object.keys(s.form.accounts[0])).toEqual(['type', 'money', 'number', 'account'])
    expect([s.ar, s.screen.tendered, s.form.money]).toEqual([70, 70, 30])
  })

  it('a payment above the amount due is booked, saved and its change shown', async () => {
    const { settle, s, log } = open()
    settle.book(line(105, 'W2'))
    await flush()
    expect(s.ar).toBe(-5)
    expect(s.change).toBe(5)
    expect(log.saves).toHaveLength(1)
    expect(log.saves[0].form.accounts).toEqual([line(105, 'W2')])
    expect(s.done).toBe(true)
  })

  it('no line is booked into a sale being saved', () => {
    const { settle, s } = open({ total: 0 })
    settle.settle()
    expect(settle.book(line(1, 'W3'))).toBe(false)
    expect(s.form.accounts).toEqual([])
  })
})

describe('one sale is saved once', () => {
  afterEach(() => vi.useRealTimers())

  // Deterministic pseudo-random numbers, so a failing trial can be replayed.
  function random(seed) {
    let x = seed >>> 0 || 1
    return () => {
      x ^= x << 13
      x ^= x >>> 17
      x ^= x << 5
      return (x >>> 0) / 2 ** 32
    }
  }

  // Each mix: how the sale is prepared, then the triggers fired at random
  // moments within 3 s; the server answers each request after 0–2 s.
  const mixes = {
    'F5 twice': { total: 0, triggers: (t) => [() => t.settle.settle(), () => t.settle.settle()] },
    'keypad F5结算 and F5': { total: 0, triggers: (t) => [() => t.settle.key('settle'), () => t.settle.settle()] },
    'a payment confirmation and F5': {
      total: 100,
      triggers: (t) => [() => t.settle.settle(), () => t.settle.settle(), () => t.settle.settle()]
    },
    'a wallet payment while F5 is pressed': {
      total: 100,
      prepare: (t) => (t.s.screen.method = 'wechat'),
      triggers: (t) => [
        () => t.settle.book({ type: 'wechat', money: 100, number: 'W9', account: 3 }),
        () => t.settle.settle(),
        () => t.settle.settle()
      ]
    }
  }

  it.each(Object.keys(mixes))('%s', async (name) => {
    vi.useFakeTimers()
    const mix = mixes[name]
    for (let trial = 1; trial <= 60; trial++) {
      const next = random(trial * 7919 + name.length)
      const later = (value) => new Promise((resolve) => setTimeout(() => resolve(value), next() * 2000))
      // confirmations are answered 确定 after a while
      const answers = Array.from({ length: 4 }, () => later(true))
      const t = open({
        total: mix.total,
        answers,
        save: () => later({ state: 'success', message: '', info: 42 }),
        examine: () => later({ state: 'success', message: '', info: null })
      })
      mix.prepare?.(t)
      for (const fire of mix.triggers(t)) setTimeout(fire, next() * 3000)
      await vi.advanceTimersByTimeAsync(10000)
      const facts = { trial, saves: t.log.saves.length, examines: t.log.examines.length, done: t.s.done }
      expect(facts).toEqual({ trial, saves: 1, examines: 1, done: true })
    }
  })
})

describe('the money trail in the journal', () => {
  const trail = (log) => log.kept.map((item) => (typeof item === 'string' ? item : [item.form.accounts.length, item.save.state]))

  it('each booked line and each step of the save is written, the save state before the request', async () => {
    const { settle, s, log } = open({ total: 100 })
    s.screen.tendered = '30'
    await settle.settle()
    s.screen.tendered = '70'
    await settle.settle()
    expect(trail(log)).toEqual([[1, 'idle'], [2, 'idle'], [2, 'sent'], '→ save', [2, 'saved']])
    expect(log.kept.at(-1)).toMatchObject({ key: 'S1', info: [{ goods: 1 }], save: { state: 'saved', id: 42 } })
    expect(log.finished).toBe(1)
  })

  it.each([
    ['a refusal', () => ({ state: 'error', message: '库存不足' }), 'idle'],
    ['no answer', () => Promise.reject(new Error('Network Error')), 'sent']
  ])('after %s the save state is the last written', async (_, save, last) => {
    const { settle, log } = open({ total: 0, save })
    await settle.settle()
    expect(log.kept.filter((item) => typeof item !== 'string').at(-1).save.state).toBe(last)
    expect(log.finished).toBe(0)
  })

  it('a settlement whose save went out without an answer comes back asking before any second save', async () => {
    const line = { type: 'cash', money: 100, number: '', account: 1 }
    const { settle, s, log } = open({ total: 100, accounts: [line], resume: { state: 'sent', at: '10:31:02' }, answers: [false, true] })
    await settle.resume()
    expect(log.told).toEqual([['warning', '上一次保存（10:31:02）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。']])
    expect([s.ar, s.form.money]).toEqual([0, 100])
    await settle.settle()
    expect(log.confirms.map((c) => c[0])).toEqual(['上一次保存（10:31:02）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。确定再次保存吗？'])
    expect(log.saves).toEqual([])
    await settle.settle()
    expect(log.saves).toHaveLength(1)
    expect(s.done).toBe(true)
  })

  it('a settlement saved before the restart is examined, never saved again', async () => {
    const line = { type: 'cash', money: 100, number: '', account: 1 }
    const { settle, s, log } = open({ total: 100, accounts: [line], resume: { state: 'saved', id: 77 } })
    await settle.resume()
    await settle.settle()
    expect([log.saves.length, log.examines, s.done, s.form.id]).toEqual([0, [{ id: [77] }], true, 77])
  })
})

describe('a save whose settlement the journal cannot hold', () => {
  const REASON = 'journal entry settle could not be written: No space left on device'
  const ASKED = '本地恢复记录无法写入（磁盘空间已满），断电或崩溃后将无法恢复本次收款。确定继续吗？'
  const full = { kept: false, reason: REASON }
  const CASH = '收款 100 元，找零 0 元。'

  // the cash box is answered 确定 first, then the journal's question if asked
  it.each([
    ['on disk', { kept: true, reason: '' }, [], [CASH], 1],
    ['no host (a plain browser)', { kept: false, reason: '' }, [], [CASH], 1],
    ['a full disk, 继续', full, [true], [CASH, ASKED], 1],
    ['a full disk, 取消', full, [false], [CASH, ASKED], 0]
  ])('%s', async (_, outcome, then, asked, saves) => {
    const { settle, s, log } = open({ total: 100, disk: () => outcome, answers: [true, ...then] })
    await settle.settle()
    expect(log.confirms.map((c) => c[0])).toEqual(asked)
    if (asked.length > 1) expect(log.confirms[1].slice(1)).toEqual(['继续', '取消'])
    expect(log.saves).toHaveLength(saves)
    expect(s.done).toBe(saves === 1)
  })

  it('after 取消 the settlement is as it was: its line booked, not saving, the save idle; F5 tries again', async () => {
    let disk = { kept: false, reason: REASON }
    const { settle, s, log } = open({ total: 100, disk: () => disk, answers: [true, false] })
    await settle.settle()
    expect([s.saving, s.unsure, s.form.money, log.saves.length]).toEqual([false, '', 100, 0])
    await settle.keep()
    expect(log.kept.at(-1).save).toEqual({ state: 'idle' })
    // the disk has room again: F5 saves without asking
    disk = { kept: true, reason: '' }
    await settle.settle()
    expect([log.confirms.length, log.saves.length, s.done]).toEqual([2, 1, true])
  })
})

describe('the settlement on screen', () => {
  const line = { type: 'wechat', money: 100, number: 'P1', account: 3 }

  it('takes a wallet payment resumed after a restart only for its own key, while shown', () => {
    const { settle, s } = open()
    expect(settlementOnScreen.book('S1', line)).toBe(false)
    settlementOnScreen.shown(settle)
    try {
      expect(settlementOnScreen.book('S2', line)).toBe(false)
      expect(settlementOnScreen.book('S1', line)).toBe(true)
      expect(s.form.accounts).toEqual([line])
      // one payment number books once
      expect(settlementOnScreen.book('S1', line)).toBe(false)
    } finally {
      settlementOnScreen.gone(settle)
    }
    expect(settlementOnScreen.book('S1', { ...line, number: 'P2' })).toBe(false)
  })
})

describe('close rules', () => {
  const run = async (header, agree) => {
    const calls = []
    const confirm = vi.fn(() => (typeof agree === 'function' ? agree() : agree ? Promise.resolve() : Promise.reject(new Error('cancel'))))
    await closeRules(header, {
      settlement: settlementOnScreen,
      reset: () => calls.push('reset'),
      done: () => calls.push('done'),
      confirm
    })
    return { calls, confirm }
  }

  it('a saved sale resets and closes without asking', async () => {
    const { calls, confirm } = await run({ id: 12, money: '30' }, false)
    expect(calls).toEqual(['reset', 'done'])
    expect(confirm).not.toHaveBeenCalled()
  })

  it('money taken asks first: 确定 resets and closes, 取消 stays open', async () => {
    const yes = await run({ id: 0, money: 5 }, true)
    expect(yes.confirm).toHaveBeenCalledWith('存在收款情况，关闭后该单据将作废，确定关闭吗？')
    expect(yes.calls).toEqual(['reset', 'done'])
    const no = await run({ id: 0, money: '5' }, false)
    expect(no.calls).toEqual([])
  })

  it('nothing paid closes and keeps the sale', async () => {
    const { calls, confirm } = await run({ id: 0, money: '0' }, false)
    expect(calls).toEqual(['done'])
    expect(confirm).not.toHaveBeenCalled()
  })

  // the open settlement's save has gone out and its reply is not in
  const saving = () => {
    const { settle } = open({ total: 0, save: () => new Promise(() => {}) })
    return settle
  }

  it.each([
    ['nothing paid', { id: 0, money: '0' }],
    ['money taken', { id: 0, money: 5 }]
  ])('%s: stays open while the save is outstanding', async (_, header) => {
    const settle = saving()
    settlementOnScreen.shown(settle)
    try {
      settle.save()
      const { calls, confirm } = await run(header, true)
      expect(calls).toEqual([])
      expect(confirm).not.toHaveBeenCalled()
    } finally {
      settlementOnScreen.gone(settle)
    }
  })

  it('money taken: a save that started while the box was open keeps the dialog', async () => {
    const settle = saving()
    settlementOnScreen.shown(settle)
    try {
      const { calls } = await run({ id: 0, money: 5 }, () => {
        settle.save()
        return Promise.resolve()
      })
      expect(calls).toEqual([])
    } finally {
      settlementOnScreen.gone(settle)
    }
  })

  it('a settlement that has gone no longer holds the dialog', async () => {
    const settle = saving()
    settlementOnScreen.shown(settle)
    settle.save()
    settlementOnScreen.gone(settle)
    expect((await run({ id: 0, money: '0' }, false)).calls).toEqual(['done'])
  })
})

// Each sale holds the settlement it opened: the close rules and a payment
// resumed after a restart ask that sale, never a settlement of another.
describe('the settlement a sale holds', () => {
  const line = { type: 'wechat', money: 100, number: 'P1', account: 3 }
  const close = (sale) => {
    const calls = []
    return closeRules({ id: 0, money: '0' }, { settlement: sale.settlement, reset: () => calls.push('reset'), done: () => calls.push('done'), confirm: () => Promise.resolve() })
      .then(() => calls)
  }

  it('is the one shown in its own dialog, until that has gone', async () => {
    const [first, second] = [makeSale().sale, makeSale().sale]
    const { settle } = open({ total: 0, save: () => new Promise(() => {}) })
    expect(first.settlement.open()).toBe(null)
    first.settlement.shown(settle)
    settle.save()
    expect([first.settlement.open(), second.settlement.open()]).toEqual([settle, null])
    expect([await close(first), await close(second)]).toEqual([[], ['done']])
    expect([second.settlement.book('S1', line), first.settlement.book('S1', line)]).toEqual([false, false])
    first.settlement.gone(settle)
    expect([first.settlement.open(), await close(first)]).toEqual([null, ['done']])
  })

  it('books a resumed wallet payment into its own settlement only', () => {
    const [first, second] = [makeSale().sale, makeSale().sale]
    const { settle, s } = open()
    second.settlement.shown(settle)
    expect([first.settlement.book('S1', line), second.settlement.book('S1', line)]).toEqual([false, true])
    expect(s.form.accounts).toEqual([line])
  })
})
