// Scan-to-pay against a fake back-office on fake timers: what goes out, what
// the cashier is told, and which PaymentLines are booked.
import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { createScanPay, resumeCharges, againText, CLOSE_TEXT } from '@/views/pos/settle/scanpay.js'
import { createTrail, orphanTitle, orphanText, UNKNOWN } from '@/views/pos/recovery/trail.js'
import { FULL_REASON, memoryJournal } from './fixtures.js'

const ok = (info, extra = {}) => ({ state: 'success', message: '', info, ...extra })
const unpaid = (ts) => ok({ state: 0, money: 0, number: '' }, ts ? { ts } : {})
const paid = (number = 'P1', money = '12.50') => ok({ state: 1, money, number })
const LOST = 'lost' // the request fails in transport

const WECHAT = '134567890123456781'
const ALIPAY = '2812345678901234561'

// A reply held back until the test lets it go.
function later() {
  let release
  const promise = new Promise((resolve) => {
    release = resolve
  })
  return { promise, release }
}

// Each list holds the answers in order: an Envelope, LOST, or a `later()`.
// When a list runs out, charges give "N1" and status requests "not paid yet".
function rig(type = 'wechat', { charges = [], polls = [], alive = true, journal = memoryJournal(), agree = true, keep } = {}) {
  const log = { messages: [], lines: [], notices: [], confirms: [], buttons: [], focus: 0, charges: [], polls: [] }
  const now = () => new Date('2026-12-14T10:00:00Z')
  const trail = createTrail({ journal, notice: (record) => log.notices.push([orphanTitle(record), orphanText(record)]), now })
  let settling = alive
  let refusing = false
  let agreeing = agree
  const answer = (list, fallback) => {
    const next = list.length ? list.shift() : fallback
    if (next === LOST) return Promise.reject(new Error('Network Error'))
    if (next && next.promise) return next.promise
    return Promise.resolve(next)
  }
  const api = {
    pay: (body) => {
      log.charges.push(body)
      return answer(charges, ok('N1'))
    },
    query: (params) => {
      log.polls.push(params.number)
      return answer(polls, unpaid())
    }
  }
  const scan = createScanPay(type, {
    api,
    amount: () => '120',
    book: (line) => (refusing ? false : (log.lines.push(line), true)),
    alive: () => settling,
    account: () => 7,
    message: (kind, text) => log.messages.push([kind, text]),
    confirm: (text, options) => {
      log.confirms.push(text)
      log.buttons.push([options?.ok, options?.cancel])
      return agreeing ? Promise.resolve() : Promise.reject(new Error('cancel'))
    },
    trail,
    sale: () => 'S1',
    keep,
    focus: () => log.focus++
  })
  // Resolves once the charge reply and any reply already given are handled.
  const scanIn = async (code) => {
    scan.state.input = code
    await scan.charge()
    await vi.advanceTimersByTimeAsync(0)
  }
  return {
    scan,
    log,
    journal,
    trail,
    scanIn,
    settlementGone: () => (settling = false),
    settlementRefuses: () => (refusing = true),
    answerClose: (value) => (agreeing = value)
  }
}

const tick = (ms) => vi.advanceTimersByTimeAsync(ms)

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('payment codes', () => {
  const digits = (prefix, length) => (prefix + '1234567890123456789012345').slice(0, length)
  it.each([
    ['wechat', digits('10', 17), false],
    ['wechat', digits('10', 18), true],
    ['wechat', digits('10', 19), false],
    ['wechat', digits('09', 18), false],
    ['wechat', digits('15', 18), true],
    ['wechat', digits('16', 18), false],
    ['wechat', digits('28', 18), false],
    ['wechat', digits('13', 17) + 'a', false],
    ['wechat', ' ' + digits('13', 18), false],
    ['alipay', digits('28', 15), false],
    ['alipay', digits('28', 16), true],
    ['alipay', digits('28', 24), true],
    ['alipay', digits('28', 25), false],
    ['alipay', digits('24', 16), false],
    ['alipay', digits('25', 16), true],
    ['alipay', digits('30', 16), true],
    ['alipay', digits('31', 16), false],
    ['alipay', digits('13', 18), false]
  ])('%s %s → accepted %s', async (type, code, accepted) => {
    const { scan, log, scanIn } = rig(type)
    scan.open()
    await scanIn(code)
    expect(log.charges.map((body) => body.code)).toEqual(accepted ? [code] : [])
    expect(log.messages).toEqual(accepted ? [] : [['warning', '收款码不正确']])
    if (!accepted) expect(scan.state.input).toBe('')
  })

  it('the charge carries its members in order and the tendered amount unchanged', async () => {
    const { scan, log, scanIn } = rig('alipay')
    scan.open()
    await scanIn(ALIPAY)
    expect(Object.entries(log.charges[0])).toEqual([
      ['name', '零售单'],
      ['type', 'retail'],
      ['form', null],
      ['money', '120'],
      ['code', ALIPAY]
    ])
  })

  it('Enter pressed again while charging sends nothing more', async () => {
    const slow = later()
    const { scan, log, scanIn } = rig('wechat', { charges: [slow] })
    scan.open()
    scanIn(WECHAT)
    scanIn(WECHAT)
    expect(scan.state.load).toBe(true)
    // the charge leaves once the trail holds it
    await tick(0)
    expect(log.charges).toHaveLength(1)
  })
})

describe('opening', () => {
  it('starts empty and idle and focuses the code input 100 ms later', async () => {
    const { scan, log } = rig()
    scan.state.input = 'old'
    scan.state.load = true
    scan.open()
    expect(scan.state).toMatchObject({ show: true, input: '', load: false })
    await tick(99)
    expect(log.focus).toBe(0)
    await tick(1)
    expect(log.focus).toBe(1)
  })
})

describe('status polling', () => {
  it.each(['wechat', 'alipay'])('%s: paid at the third status request books one line', async (type) => {
    const { scan, log, scanIn } = rig(type, { charges: [ok('N9')], polls: [unpaid(), unpaid(), paid('PAY9', '12.50')] })
    scan.open()
    await scanIn(type === 'wechat' ? WECHAT : ALIPAY)
    expect(log.polls).toEqual(['N9'])
    expect(scan.state.load).toBe(true)
    await tick(999)
    expect(log.polls).toHaveLength(1)
    await tick(1)
    expect(log.polls).toHaveLength(2)
    await tick(1000)
    expect(log.polls).toEqual(['N9', 'N9', 'N9'])
    expect(log.lines).toEqual([{ type, money: 12.5, number: 'PAY9', account: 7 }])
    expect(Object.keys(log.lines[0])).toEqual(['type', 'money', 'number', 'account'])
    expect(log.messages).toEqual([['success', '支付成功']])
    expect(scan.state).toMatchObject({ show: false, load: false })
    await tick(5000)
    expect(log.polls).toHaveLength(3)
  })

  // Each service fails only on its own trade-state value.
  it.each([
    ['wechat', 'PAYERROR', true],
    ['wechat', 'TRADE_CLOSED', false],
    ['alipay', 'TRADE_CLOSED', true],
    ['alipay', 'PAYERROR', false],
    ['wechat', 'USERPAYING', false]
  ])('%s with ts %s → failed %s', async (type, ts, fails) => {
    const { scan, log, scanIn } = rig(type, { polls: [unpaid(ts)] })
    scan.open()
    await scanIn(type === 'wechat' ? WECHAT : ALIPAY)
    await tick(0)
    const focusBefore = log.focus
    await tick(1000)
    if (fails) {
      expect(log.messages).toEqual([['warning', '支付失败']])
      expect(scan.state).toMatchObject({ show: true, input: '', load: false })
      expect(focusBefore).toBe(1)
      expect(log.polls).toHaveLength(1)
    } else {
      expect(log.messages).toEqual([])
      expect(scan.state.load).toBe(true)
      expect(log.polls).toHaveLength(2)
    }
  })

  it('a refused charge shows the server text, clears the code and allows another scan', async () => {
    const { scan, log, scanIn } = rig('wechat', {
      charges: [{ state: 'error', message: '付款码已失效', info: '' }, ok('N2')]
    })
    scan.open()
    await scanIn(WECHAT)
    expect(log.messages).toEqual([['error', '付款码已失效']])
    expect(scan.state).toMatchObject({ show: true, input: '', load: false })
    expect(log.polls).toEqual([])
    await scanIn(WECHAT)
    expect(log.polls).toEqual(['N2'])
  })

  it('a refused status request shows the server text and stops; the dialog stays', async () => {
    const { scan, log, scanIn } = rig('alipay', { polls: [unpaid(), { state: 'error', message: '支付单已关闭', info: '' }] })
    scan.open()
    await scanIn(ALIPAY)
    await tick(1000)
    expect(log.messages).toEqual([['error', '支付单已关闭']])
    expect(scan.state).toMatchObject({ show: true, load: false })
    await tick(5000)
    expect(log.polls).toHaveLength(2)
  })

  it('a charge lost in transport keeps "收款" busy and asks before closing', async () => {
    const { scan, log, scanIn } = rig('wechat', { charges: [LOST] })
    scan.open()
    await scanIn(WECHAT)
    expect(scan.state.load).toBe(true)
    expect(log.polls).toEqual([])
    await scan.close()
    expect(log.confirms).toEqual([CLOSE_TEXT])
  })
})

describe('closing', () => {
  it.each([
    ['确定 closes', true, false],
    ['取消 keeps it open', false, true]
  ])('while loading, %s', async (_, agree, stillOpen) => {
    const { scan, log, scanIn } = rig('wechat', { agree })
    scan.open()
    await scanIn(WECHAT)
    expect(await scan.close()).toBe(!stillOpen)
    expect(log.confirms).toEqual([CLOSE_TEXT])
    expect(scan.state.show).toBe(stillOpen)
  })

  it('closes at once when nothing is outstanding', async () => {
    const { scan, log } = rig()
    scan.open()
    expect(await scan.close()).toBe(true)
    expect(log.confirms).toEqual([])
    expect(scan.state.show).toBe(false)
  })

  it('a reply reporting paid after the scan dialog closed still books', async () => {
    const slow = later()
    const { scan, log, scanIn } = rig('alipay', { polls: [slow] })
    scan.open()
    await scanIn(ALIPAY)
    await scan.close()
    expect(scan.state.show).toBe(false)
    slow.release(paid('P7', 30))
    await tick(0)
    expect(log.lines).toEqual([{ type: 'alipay', money: 30, number: 'P7', account: 7 }])
    expect(log.messages).toEqual([['success', '支付成功']])
  })

  it('a reply reporting unpaid after the scan dialog closed ends the polling quietly', async () => {
    const slow = later()
    const { scan, log, scanIn } = rig('wechat', { polls: [unpaid(), slow] })
    scan.open()
    await scanIn(WECHAT)
    await tick(1000) // the second request is in flight...
    await scan.close()
    slow.release(unpaid()) // ...and answers after the close
    await tick(5000)
    expect(log.polls).toHaveLength(2)
    expect(log.messages).toEqual([])
  })
})

describe('network failures of the status request', () => {
  it('keeps asking for the same order once a second with a quiet notice until paid', async () => {
    const { scan, log, scanIn } = rig('wechat', { charges: [ok('N5')], polls: [LOST, LOST, paid('P5', 8)] })
    scan.open()
    await scanIn(WECHAT)
    expect(scan.state).toMatchObject({ retry: true, load: true })
    expect(log.messages).toEqual([])
    await tick(1000)
    expect(log.polls).toEqual(['N5', 'N5'])
    await tick(1000)
    expect(log.polls).toEqual(['N5', 'N5', 'N5'])
    expect(log.lines).toEqual([{ type: 'wechat', money: 8, number: 'P5', account: 7 }])
    expect(scan.state).toMatchObject({ retry: false, show: false, load: false })
  })

  it('can still be closed with the confirmation, after which retries stop', async () => {
    const { scan, log, scanIn } = rig('alipay', { polls: [LOST, LOST, LOST] })
    scan.open()
    await scanIn(ALIPAY)
    await scan.close()
    expect(log.confirms).toEqual([CLOSE_TEXT])
    await tick(1000) // the request already scheduled still goes out
    await tick(5000)
    expect(log.polls).toHaveLength(2)
  })

  it('clears the notice when the server answers again', async () => {
    const { scan, scanIn } = rig('wechat', { polls: [LOST, unpaid()] })
    scan.open()
    await scanIn(WECHAT)
    expect(scan.state.retry).toBe(true)
    await tick(1000)
    expect(scan.state).toMatchObject({ retry: false, load: true })
  })
})

describe('one PaymentLine per order number', () => {
  it('a chain that outlives a close and reopening books its order once', async () => {
    const slow = later()
    // the service answers a rescan of the same code with the same order
    const { scan, log, scanIn } = rig('wechat', { charges: [ok('N1'), ok('N1')], polls: [slow, paid('P1')] })
    scan.open()
    await scanIn(WECHAT)
    await scan.close()
    scan.open()
    await scanIn(WECHAT) // N1 again while its first request is out: no second chain
    expect(log.polls).toEqual(['N1'])
    slow.release(unpaid()) // sees the new opening and goes on
    await tick(1000)
    await tick(3000)
    expect(log.polls).toEqual(['N1', 'N1'])
    expect(log.lines).toEqual([{ type: 'wechat', money: 12.5, number: 'P1', account: 7 }])
  })

  it('an order already booked is not booked again', async () => {
    const { scan, log, scanIn } = rig('alipay', { charges: [ok('N1'), ok('N1')], polls: [paid('P1')] })
    scan.open()
    await scanIn(ALIPAY)
    scan.open()
    await scanIn(ALIPAY)
    await tick(3000)
    expect(log.polls).toEqual(['N1'])
    expect(log.lines).toHaveLength(1)
  })

  it('two different orders paid by two chains are two lines', async () => {
    const slow = later()
    const { scan, log, scanIn } = rig('wechat', {
      charges: [ok('N1'), ok('N2')],
      polls: [slow, paid('P2', 20)]
    })
    scan.open()
    await scanIn(WECHAT)
    await scan.close()
    scan.open()
    await scanIn(WECHAT)
    slow.release(paid('P1', 10))
    await tick(0)
    expect(log.lines.map((line) => [line.number, line.money])).toEqual([
      ['P2', 20],
      ['P1', 10]
    ])
  })
})

describe('paid after the settlement is gone', () => {
  it('is not booked: a lasting notice and a journal record name it', async () => {
    const slow = later()
    const { scan, log, journal, scanIn, settlementGone } = rig('alipay', { charges: [ok('N3')], polls: [slow] })
    scan.open()
    await scanIn(ALIPAY)
    settlementGone()
    slow.release(paid('P3', '45.6'))
    await tick(0)
    expect(log.lines).toEqual([])
    expect(log.messages).toEqual([])
    expect(log.notices).toHaveLength(1)
    const [title, text] = log.notices[0]
    expect(title).toContain('支付宝')
    expect(text).toContain('45.6 元')
    expect(text).toContain('P3')
    expect(text).toContain('退款')
    await vi.waitFor(() => expect(journal.get('orphans')).toMatchObject([
      { service: '支付宝', type: 'alipay', money: 45.6, number: 'P3', order: 'N3', time: '2026-12-14T10:00:00.000Z' }
    ]))
    // the charge itself has left the trail: the orphan stands for it now
    expect(journal.get('wallet')).toEqual([])
  })

  it('a line the settlement refuses (its sale already saved) is surfaced the same way', async () => {
    const { scan, log, journal, scanIn, settlementRefuses } = rig('wechat', { polls: [paid('P4', '12')] })
    settlementRefuses()
    scan.open()
    await scanIn(WECHAT)
    expect(log.lines).toEqual([])
    expect(log.messages).toEqual([])
    expect(log.notices).toHaveLength(1)
    expect(log.notices[0][1]).toContain('P4')
    await vi.waitFor(() => expect(journal.get('orphans')).toMatchObject([{ number: 'P4', money: 12 }]))
  })

  it('an unpaid reply after the settlement is gone ends the polling', async () => {
    const { scan, log, scanIn, settlementGone } = rig('wechat')
    scan.open()
    await scanIn(WECHAT)
    settlementGone()
    await tick(5000)
    expect(log.polls).toHaveLength(2)
    expect(log.notices).toEqual([])
  })

  it('a journal that cannot write still leaves the notice', async () => {
    const journal = { read: async () => null, keep: async () => ({ kept: false, reason: 'No space left on device' }) }
    const { scan, log, scanIn } = rig('wechat', { polls: [paid('P9', 5)], journal, alive: false })
    scan.open()
    await scanIn(WECHAT)
    expect(log.notices).toHaveLength(1)
    expect(log.lines).toEqual([])
  })
})

describe('the trail of a charge', () => {
  it('holds the charge (last four digits only) before it goes out, its order once known, and drops it when booked', async () => {
    const slow = later()
    const journal = memoryJournal()
    const seen = []
    const spy = { read: journal.read, keep: (name, value) => { seen.push([name, JSON.parse(JSON.stringify(value))]); return journal.keep(name, value) } }
    const { scan, log, scanIn } = rig('wechat', { journal: spy, charges: [ok('N7')], polls: [slow] })
    scan.open()
    await scanIn(WECHAT)
    // written before the charge request
    expect(seen[0]).toEqual(['wallet', [expect.objectContaining({ sale: 'S1', type: 'wechat', money: '120', code: '6781', order: '', state: 'charging' })]])
    expect(JSON.stringify(seen)).not.toContain(WECHAT)
    expect(log.charges).toHaveLength(1)
    await vi.waitFor(() => expect(journal.get('wallet')).toMatchObject([{ order: 'N7', state: 'polling' }]))
    slow.release(paid('P7', '120'))
    await tick(0)
    await vi.waitFor(() => expect(journal.get('wallet')).toEqual([]))
    expect(log.lines).toHaveLength(1)
  })

  it('the settlement is on disk before the charge enters the trail and goes out', async () => {
    const settlement = later()
    const { scan, log, journal, scanIn } = rig('wechat', { keep: () => settlement.promise })
    scan.open()
    scanIn(WECHAT)
    await tick(0)
    expect([journal.get('wallet'), log.charges]).toEqual([null, []])
    settlement.release()
    await tick(0)
    expect(journal.get('wallet')).toMatchObject([{ sale: 'S1', order: 'N1' }])
    expect(log.charges).toHaveLength(1)
  })

  // The journal's question before a charge whose settlement or trail entry
  // is not on disk: 继续 sends it, 取消 sends nothing and leaves no trace.
  it.each([
    ['the trail on a full disk, 取消', 'trail', false, 0, null],
    ['the trail on a full disk, 继续', 'trail', true, 1, null],
    ['the settlement on a full disk, 取消', 'settle', false, 0, []],
    ['the settlement on a full disk, 继续', 'settle', true, 1, [{ order: 'N1' }]]
  ])('%s', async (_, failing, agree, charges, wallet) => {
    const journal = memoryJournal()
    if (failing === 'trail') journal.full(true)
    const keep = async () => (failing === 'settle' ? { kept: false, reason: FULL_REASON } : { kept: true, reason: '' })
    const { scan, log, scanIn } = rig('wechat', { journal, agree, keep })
    scan.open()
    await scanIn(WECHAT)
    expect(log.confirms).toEqual(['本地恢复记录无法写入（磁盘空间已满），断电或崩溃后将无法恢复本次收款。确定继续吗？'])
    expect(log.charges).toHaveLength(charges)
    journal.full(false)
    await tick(0)
    if (wallet) expect(journal.get('wallet')).toMatchObject(wallet)
    else expect(journal.get('wallet')).toBe(null)
    expect(scan.state.show).toBe(true)
    if (!agree) expect([scan.state.load, scan.state.input]).toEqual([false, WECHAT])
  })

  it('a charge without an answer stays in the trail', async () => {
    const journal = memoryJournal()
    const { scan, scanIn } = rig('wechat', { journal, charges: [LOST] })
    scan.open()
    await scanIn(WECHAT)
    await vi.waitFor(() => expect(journal.get('wallet')).toMatchObject([{ state: 'charging', order: '' }]))
  })
})

describe('charges found after a restart', () => {
  // Each case: the journal's charge, the status replies, whether a sale can
  // take the line; what is booked, orphaned and left in the trail.
  const charge = (over = {}) => ({ id: 'c1', sale: 'S1', type: 'wechat', service: '微信支付', money: 120, code: '6781', order: 'N1', state: 'polling', ...over })
  it.each([
    ['paid at the 3rd question, the sale takes it', charge(), [unpaid(), unpaid(), paid('P1', '120')], true, ['P1'], [], []],
    ['paid, the sale is gone', charge(), [paid('P1', '120')], false, [], ['P1'], []],
    ['failed', charge(), [unpaid('PAYERROR')], true, [], [], []],
    ['refused', charge(), [{ state: 'error', message: '订单不存在' }], true, [], [], []],
    ['never paid', charge(), [], true, [], [], []],
    ['no answer at all: kept for the next start', charge(), Array(5).fill(LOST), true, [], [], ['c1']],
    ['never got an order number', charge({ order: '', state: 'charging' }), [], true, [], [''], []]
  ])('%s', async (_, entry, replies, takes, booked, orphaned, left) => {
    const journal = memoryJournal({ wallet: [entry] })
    const notices = []
    const trail = createTrail({ journal, notice: (record) => notices.push(record) })
    const lines = []
    const query = () => {
      const next = replies.length ? replies.shift() : unpaid()
      return next === LOST ? Promise.reject(new Error('Network Error')) : Promise.resolve(next)
    }
    const done = resumeCharges({
      trail,
      api: { wechat: { query } },
      account: () => 3,
      book: (line, kept) => (takes && kept.sale === 'S1' ? (lines.push(line), true) : false),
      tries: 5
    })
    await vi.runAllTimersAsync()
    await done
    expect(lines.map((line) => line.number)).toEqual(booked)
    expect(lines.every((line) => line.account === 3 && line.type === 'wechat')).toBe(true)
    expect(notices.map((record) => record.number)).toEqual(orphaned)
    expect((journal.get('orphans') ?? []).map((record) => record.number)).toEqual(orphaned)
    expect(journal.get('wallet').map((item) => item.id)).toEqual(left)
  })
})

// A charge whose outcome nobody knows (the terminal died before the charge's
// answer) stands as a notice until 已处理; a new charge in its sale asks first.
describe('a charge of unknown outcome in the same sale', () => {
  const unknown = (over = {}) => ({ service: '微信支付', type: 'wechat', money: '623.2', number: '', why: UNKNOWN, sale: 'S1', code: '6781', ...over })
  const ASKED = '此单有一笔结果未知的微信收款（623.2 元），请先核对。确定再次收款吗？'

  // the orphans standing, the cashier's answer; the question asked and the charges sent
  it.each([
    ['an unknown WeChat charge, 再次收款', [unknown()], true, [ASKED], 1],
    ['an unknown WeChat charge, 取消', [unknown()], false, [ASKED], 0],
    ['an unknown charge of another sale', [unknown({ sale: 'S0' })], true, [], 1],
    ['a known payment nobody booked, in the same sale', [unknown({ number: 'P1', why: '单据已作废' })], true, [], 1],
    ['an unknown Alipay charge, 取消', [unknown({ type: 'alipay', service: '支付宝', money: '1' })], false,
      ['此单有一笔结果未知的支付宝收款（1 元），请先核对。确定再次收款吗？'], 0]
  ])('%s', async (_, standing, agree, asked, sent) => {
    const journal = memoryJournal()
    const { scan, log, trail, scanIn } = rig('wechat', { journal, agree })
    for (const record of standing) await trail.orphan(record)
    scan.open()
    await scanIn(WECHAT)
    expect(log.confirms).toEqual(asked)
    expect(log.buttons).toEqual(asked.map(() => ['再次收款', '取消']))
    expect(log.charges).toHaveLength(sent)
    if (!sent) {
      // nothing went out and nothing entered the trail; the code stays for another try
      expect(journal.get('wallet')).toBe(null)
      expect(scan.state).toMatchObject({ show: true, load: false, input: WECHAT })
    }
  })

  it('once its notice is dismissed with 已处理, the next charge goes out without a question', async () => {
    const { scan, log, trail, scanIn } = rig('wechat')
    await trail.orphan(unknown())
    const [record] = await trail.unknownIn('S1')
    await trail.handled(record.id)
    scan.open()
    await scanIn(WECHAT)
    expect([log.confirms, log.charges.length]).toEqual([[], 1])
  })

  it.each([
    [[unknown()], ASKED],
    [[unknown(), unknown({ type: 'alipay', service: '支付宝', money: '1.5' })],
      '此单有 2 笔结果未知的收款（微信 623.2 元、支付宝 1.5 元），请先核对。确定再次收款吗？']
  ])('the question for %j', (records, text) => {
    expect(againText(records)).toBe(text)
  })

  it('the notice of a charge found after a restart without its order number says its outcome is unknown', async () => {
    const journal = memoryJournal({ wallet: [{ id: 'c1', sale: 'S7', type: 'wechat', service: '微信支付', money: '623.2', code: '6781', order: '', state: 'charging' }] })
    const notices = []
    const trail = createTrail({ journal, notice: (record) => notices.push([orphanTitle(record), orphanText(record)]) })
    await resumeCharges({ trail, api: { wechat: { query: () => Promise.reject(new Error('not asked')) } }, account: () => 3, book: () => false })
    expect(notices).toEqual([['微信支付收款结果未知',
      '微信支付收款结果未知：623.2 元（支付单号 未知），收款码尾号 6781，顾客可能已付款。请在后台核对。']])
    expect(journal.get('orphans')).toMatchObject([{ sale: 'S7', code: '6781', number: '', why: UNKNOWN }])
    expect((await trail.unknownIn('S7')).length).toBe(1)
  })
})

describe('the texts of a notice', () => {
  it.each([
    ['unknown, with the code', { service: '支付宝', money: 1.5, number: '', why: UNKNOWN, code: '4562' },
      '支付宝收款结果未知', '支付宝收款结果未知：1.5 元（支付单号 未知），收款码尾号 4562，顾客可能已付款。请在后台核对。'],
    ['unknown, kept by an earlier version without the code', { service: '微信支付', money: 2, number: '', why: UNKNOWN },
      '微信支付收款结果未知', '微信支付收款结果未知：2 元（支付单号 未知），顾客可能已付款。请在后台核对。'],
    ['paid, its sale voided', { service: '微信支付', money: 3, number: 'P3', why: '单据已作废' },
      '微信支付收款未入账', '微信支付已收款 3 元（支付单号 P3），但未能计入任何单据（单据已作废）。请与后台核对处理（如退款）。'],
    ['an unreadable old record', { service: '', money: '', number: '', why: '旧记录：x' },
      '收款未入账', '已收款  元（支付单号 未知），但未能计入任何单据（旧记录：x）。请与后台核对处理（如退款）。']
  ])('%s', (_, record, title, text) => {
    expect([orphanTitle(record), orphanText(record)]).toEqual([title, text])
  })
})

// A charge with its order number that was being asked about when the
// terminal died comes back in its dialog as the pending payment.
describe('a pending payment resumed after a restart', () => {
  const entry = { id: 'c1', sale: 'S1', type: 'wechat', service: '微信支付', money: '120', code: '6781', order: 'N5', state: 'polling' }

  it('shows the dialog busy, asks about its order once a second and ends with 支付成功', async () => {
    const journal = memoryJournal({ wallet: [entry] })
    const { scan, log } = rig('wechat', { journal, polls: [unpaid(), paid('P5', '120')] })
    scan.resume(entry)
    expect(scan.state).toMatchObject({ show: true, load: true, polling: true, input: '' })
    await tick(0)
    expect(log.polls).toEqual(['N5'])
    await tick(1000)
    expect(log.polls).toEqual(['N5', 'N5'])
    expect(log.lines).toEqual([{ type: 'wechat', money: 120, number: 'P5', account: 7 }])
    expect(log.messages).toEqual([['success', '支付成功']])
    expect(scan.state).toMatchObject({ show: false, load: false, polling: false })
    expect(log.charges).toEqual([])
    await vi.waitFor(() => expect(journal.get('wallet')).toEqual([]))
  })

  it.each([
    ['of the other service', { ...entry, type: 'alipay' }],
    ['without an order number', { ...entry, order: '' }]
  ])('a charge %s is not taken up', async (_, other) => {
    const { scan, log } = rig('wechat')
    scan.resume(other)
    await tick(2000)
    expect([scan.state.show, log.polls]).toEqual([false, []])
  })

  it('the charges the settlement on screen asks about itself are left to it', async () => {
    const journal = memoryJournal({ wallet: [entry, { ...entry, id: 'c2', sale: 'S0', order: 'N6' }] })
    const trail = createTrail({ journal, notice: () => {} })
    const asked = []
    const done = resumeCharges({
      trail, api: { wechat: { query: ({ number }) => (asked.push(number), Promise.resolve(paid('P6', '120'))) } },
      account: () => 3, book: () => false, taken: ['c1']
    })
    await vi.runAllTimersAsync()
    await done
    expect(asked).toEqual(['N6'])
    expect(journal.get('wallet').map((item) => item.id)).toEqual(['c1'])
  })
})
