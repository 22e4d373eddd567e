import { createCharging } from './scanCharge.js'
import { SERVICES } from './wallets.js'
import { createPolling, POLL_MS } from './scanPoll.js'
import { UNKNOWN } from '@/views/pos/recovery/trail.js'

// Scan-to-pay: charges a customer's WeChat Pay or Alipay payment code through
// the back-office and asks once a second whether it is paid. One flow, two
// parameter sets (wallets.js); the charge in scanCharge.js, the poll chain in
// scanPoll.js. The chain lives in these closures, not in a view: a reply that
// comes after the scan dialog (or the whole settlement) was closed must still
// be handled.

export { POLL_MS }
export const FOCUS_MS = 100
// after a restart, how often a charge of unknown outcome is asked about
export const RESUME_TRIES = 60
export const CLOSE_TEXT = '支付未成功，确定关闭吗？'
export const RETRY_TEXT = '网络异常，正在重试查询支付结果…'
export const pendingText = (service) => `${service.title}结果查询中…`
export { SERVICES, againText } from './wallets.js'

/**
 * type: "wechat" | "alipay"
 * deps: api ({ pay(body), query(params) } → Promise of the Envelope),
 *       amount () → the tendered amount, book (line), alive () → settlement still open,
 *       account () → the booking account, message (type, text),
 *       confirm (text, { ok, cancel, type }?) → Promise, resolves when agreed,
 *       trail (the wallet trail, recovery/trail.js), sale () → the settlement's key,
 *       keep () → Promise of { kept, reason }, writes the settlement to the journal,
 *       focus (), timers ({ setTimeout }), wrap (reactive)
 */
export function createScanPay(type, deps) {
  const service = SERVICES[type]
  if (!service) throw new Error(`unknown payment service: ${type}`)
  const timers = deps.timers || globalThis
  const wrap = deps.wrap || ((value) => value)
  // polling: an order number is being asked about (the pending payment)
  const state = wrap({ show: false, input: '', load: false, retry: false, polling: false })
  // order number → the charge's entry in the trail
  const kept = new Map()

  const c = { service, state, deps, timers, kept, trail: deps.trail, isOpen: () => state.show && deps.alive() }
  const poll = createPolling(c)
  const { charge } = createCharging(c, poll)

  function open() {
    state.input = ''
    state.load = false
    state.retry = false
    state.show = true
    timers.setTimeout(() => deps.focus?.(), FOCUS_MS)
  }

  function close() {
    if (!state.load) {
      state.show = false
      return Promise.resolve(true)
    }
    return deps.confirm(CLOSE_TEXT).then(
      () => {
        state.show = false
        return true
      },
      () => false
    )
  }

  // A charge with its order number that was being asked about when the
  // terminal died: shown as the pending payment it was, asked about again.
  function resume(entry) {
    if (!entry?.order || entry.type !== service.type) return
    kept.set(entry.order, entry.id)
    state.input = ''
    state.retry = false
    state.show = true
    poll.start(entry.order)
  }

  return { state, service, open, close, charge, resume }
}

// Charges of unknown outcome found in the journal after a restart: each is
// asked about by its order number until it is paid, failed or refused. A paid
// one goes to `book(line, entry)` (false: no sale can take it, it becomes an
// orphan); one that never got an order number cannot be asked about and is
// an orphan at once. `taken`: ids of charges the settlement on screen asks
// about itself.
export async function resumeCharges({ trail, api, account, book, timers = globalThis, tries = RESUME_TRIES, taken = [] }) {
  const list = (await trail.charges()).filter((entry) => !taken.includes(entry.id))
  const wait = () => new Promise((resolve) => timers.setTimeout(resolve, POLL_MS))
  await Promise.all(list.map(async (entry) => {
    const service = SERVICES[entry.type]
    if (!service || !api[entry.type]) return trail.drop(entry.id)
    if (!entry.order) {
      await trail.orphan({ service: entry.service, type: entry.type, money: entry.money, number: '', why: UNKNOWN, sale: entry.sale, code: entry.code })
      return trail.drop(entry.id)
    }
    let unpaid = false
    for (let i = 0; i < tries; i++) {
      if (i) await wait()
      let reply
      try {
        reply = await api[entry.type].query({ number: entry.order })
      } catch {
        continue
      }
      if (reply?.state !== 'success') return trail.drop(entry.id)
      const info = reply.info || {}
      if (info.state === 1) {
        const line = { type: service.type, money: Number(info.money), number: info.number, account: account(entry.type) }
        if (!book(line, entry)) await trail.orphan({ service: service.title, type: line.type, money: line.money, number: line.number, order: entry.order, why: '单据已作废' })
        return trail.drop(entry.id)
      }
      if (info.state !== 0 || reply.ts === service.failure) return trail.drop(entry.id)
      unpaid = true
    }
    // still unpaid after every try: the customer did not pay; a charge never
    // answered at all stays for the next start
    if (unpaid) return trail.drop(entry.id)
  }))
}
