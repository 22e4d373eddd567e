// What the cashier screen brings back from the journal after a restart (the screen side).
import { describe, it, expect, vi, afterEach } from 'vitest'
import { nextTick } from 'vue'
import { closeNotices } from '@/core/standing.js'
import { asked, orphanNotice, recoveredText, reopens } from '@/views/pos/recovery/useRecovery.js'

describe('a settlement kept in the journal', () => {
  const settle = (accounts = [], save = { state: 'idle' }) => ({ key: 'S1', form: { accounts }, save })
  const charge = (sale) => ({ id: 'c1', sale, type: 'wechat', order: 'N1', state: 'polling' })
  const orphan = (type, number) => ({ id: 'o1', service: '微信支付', type, money: 1, number, why: '单据已作废' })
  it.each([
    ['nothing', false, null, null],
    ['nothing booked, nothing charged', false, settle(), []],
    ['a cash line booked', true, settle([{ type: 'cash', money: 1 }]), null],
    ['its save sent without an answer', true, settle([], { state: 'sent', at: '10:00:00' }), []],
    ['a WeChat charge of its own still open', true, settle(), [charge('S1')]],
    ['only a charge of another settlement', false, settle(), [charge('S2')]],
    // voided: the orphan was kept, then the terminal died
    ['its WeChat line an orphan already', false, settle([{ type: 'wechat', money: 1, number: 'WX1' }]), [], [orphan('wechat', 'WX1')]],
    ['an orphan of another payment', true, settle([{ type: 'wechat', money: 1, number: 'WX1' }]), [], [orphan('wechat', 'WX2'), orphan('alipay', 'WX1')]],
    ['an orphan whose number is unknown', true, settle([{ type: 'wechat', money: 1, number: '' }]), [], [orphan('wechat', '')]]
  ])('%s → reopens: %s', (_, expected, kept, charges, orphans) => {
    expect(reopens(kept, charges, orphans)).toBe(expected)
  })
})

// The reopened settlement's dialog asks about its charges with an order
// number itself; the rest are asked about in the background.
describe('the charges a reopened settlement takes up', () => {
  const charge = (id, over) => ({ id, sale: 'S1', type: 'wechat', order: 'N1', state: 'polling', ...over })
  it.each([
    ['its own, polling', [charge('c1')], ['c1']],
    ['its own without an order number', [charge('c1', { order: '', state: 'charging' })], []],
    ['another settlement\'s', [charge('c1', { sale: 'S2' })], []],
    ['of a service it does not know', [charge('c1', { type: 'bank' })], []],
    ['WeChat and Alipay of its own', [charge('c1'), charge('c2', { type: 'alipay', order: 'N2' })], ['c1', 'c2']],
    ['none kept', null, []]
  ])('%s', (_, charges, ids) => {
    expect(asked({ key: 'S1' }, charges).map((item) => item.id)).toEqual(ids)
  })
})

describe('the message of what came back', () => {
  it.each([
    [{ rows: 3, held: 2 }, '已恢复未完成的销售：当前单据 3 行商品，挂单 2 笔'],
    [{ rows: 0, held: 1 }, '已恢复未完成的销售：挂单 1 笔'],
    [{ rows: 1, held: 0 }, '已恢复未完成的销售：当前单据 1 行商品']
  ])('%o', (back, text) => {
    expect(recoveredText(back)).toBe(text)
  })
})

describe('the notice of a payment nobody booked', () => {
  const record = { id: 'o1', service: '微信支付', type: 'wechat', money: 1, number: 'WX1', why: '单据已作废' }
  // notices on screen, a closing one (its leave transition running) left out
  const shown = () => [...document.querySelectorAll('.el-notification')]
    .filter((note) => !note.className.includes('leave'))
    .map((note) => note.querySelector('.el-notification__title').textContent)
  const esc = async () => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))
    await nextTick()
  }
  afterEach(async () => {
    closeNotices()
    await nextTick()
    document.body.innerHTML = ''
  })

  it('stays through Esc until 已处理, which is told once', async () => {
    const handled = vi.fn()
    orphanNotice(record, handled)
    await nextTick()
    expect(shown()).toEqual(['微信支付收款未入账'])
    await esc()
    expect(shown()).toEqual(['微信支付收款未入账'])
    // 已处理 of the notice that came back
    const notes = document.querySelectorAll('.el-notification')
    notes[notes.length - 1].querySelector('.orphan-notice button').click()
    await nextTick()
    await esc()
    expect(shown()).toEqual([])
    expect(handled).toHaveBeenCalledTimes(1)
  })

  it('goes with the cashier screen, without 已处理', async () => {
    const handled = vi.fn()
    orphanNotice(record, handled)
    orphanNotice({ ...record, id: 'o2', service: '支付宝' }, handled)
    await nextTick()
    expect(shown()).toEqual(['微信支付收款未入账', '支付宝收款未入账'])
    closeNotices()
    await nextTick()
    expect(shown()).toEqual([])
    expect(handled).not.toHaveBeenCalled()
  })
})
