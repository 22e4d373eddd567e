import { gate } from '@/views/pos/recovery/gate.js'
import { UNKNOWN } from '@/views/pos/recovery/trail.js'

// Scan-to-pay: charges a customer's WeChat Pay or Alipay payment code through
// the back-office and asks once a second whether it is paid. One flow, two
// parameter sets. The poll chain lives in this closure, not in a view: a reply
// that comes after the scan dialog (or the whole settlement) was closed must
// still be handled.

export const SERVICES = {
  wechat: { type: 'wechat', title: '微信支付', name: '微信', pattern: /^1[0-5][0-9]{16}$/, failure: 'PAYERROR', size: 'large' },
  alipay: { type: 'alipay', title: '支付宝', name: '支付宝', pattern: /^(2[5-9]|30)\d{14,22}$/, failure: 'TRADE_CLOSED', size: 'default' }
}

export const POLL_MS = 1000
export const FOCUS_MS = 100
// after a restart, how often a charge of unknown outcome is asked about
export const RESUME_TRIES = 60
export const CLOSE_TEXT = '支付未成功，确定关闭吗？'
export const RETRY_TEXT = '网络异常，正在重试查询支付结果…'
export const pendingText = (service) => `${service.title}结果查询中…`

// Asked before a charge in a sale that has one of unknown outcome standing:
// the customer may have paid already.
export function againText(records) {
  const what = (record) => `${SERVICES[record.type]?.name ?? record.service}`
  if (records.length === 1) {
    return `此单有一笔结果未知的${what(records[0])}收款（${records[0].money} 元），请先核对。确定再次收款吗？`
  }
  const list = records.map((record) => `${what(record)} ${record.money} 元`).join('、')
  return `此单有 ${records.length} 笔结果未知的收款（${list}），请先核对。确定再次收款吗？`
}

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
  // Order numbers polled or booked while this settlement lives: one line each.
  const polling = new Set()
  const booked = new Set()
  // order number → the charge's entry in the trail
  const kept = new Map()
  const trail = deps.trail

  const isOpen = () => state.show && deps.alive()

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

  function charge() {
    if (state.load) return Promise.resolve()
    const code = String(state.input ?? '')
    if (!service.pattern.test(code)) {
      state.input = ''
      deps.message('warning', '收款码不正确')
      return Promise.resolve()
    }
    state.load = true
    const body = { name: '零售单', type: 'retail', form: null, money: deps.amount(), code }
    if (!trail) return Promise.resolve().then(() => send(body, null))
    const agreed = (text, options) => deps.confirm(text, options).then(() => true, () => false)
    // 取消: nothing goes out, the code stays for another try
    const held = () => {
      state.load = false
      deps.focus?.()
    }
    return trail.unknownIn(deps.sale?.()).catch(() => []).then((unknown) =>
      (unknown.length ? agreed(againText(unknown), { ok: '再次收款', cancel: '取消', type: 'warning' }) : true))
      .then((again) => (again ? noteAndSend(body, code, agreed, held) : held()))
  }

  // The trail holds the charge before it goes out: a crash from here on still
  // leaves a trace of money that may have moved; the settlement is written
  // first, so that a restart reopens the one the charge is for.
  function noteAndSend(body, code, agreed, held) {
    const noted = Promise.resolve(deps.keep?.()).then((kept) =>
      trail.charge({ sale: deps.sale?.(), type: service.type, service: service.title, money: body.money, code })
        .then(({ id, outcome }) => ({ id, writes: [kept, outcome] })))
    return noted.then(({ id, writes }) => gate(writes, agreed).then((go) => {
      if (go) return send(body, id)
      if (id) trail.drop(id)
      held()
    }))
  }

  // A charge with its order number that was being asked about when the
  // terminal died: shown as the pending payment it was, asked about again.
  function resume(entry) {
    if (!entry?.order || entry.type !== service.type) return
    kept.set(entry.order, entry.id)
    state.input = ''
    state.retry = false
    state.show = true
    startPolling(entry.order)
  }

  function send(body, id) {
    return deps.api.pay(body).then(
      (reply) => {
        state.load = false
        if (reply?.state === 'success') {
          if (id) {
            kept.set(reply.info, id)
            trail.update(id, { order: reply.info, state: 'polling' })
          }
          return startPolling(reply.info)
        }
        if (id) trail.drop(id)
        state.input = ''
        deps.message(reply?.state, reply?.message)
      },
      // ApiClient has reported it; whether the code was charged is unknown, so
      // "收款" stays busy, closing asks first and the trail keeps the charge.
      () => {}
    )
  }

  const forget = (order) => {
    const id = kept.get(order)
    kept.delete(order)
    if (id) trail.drop(id)
  }

  function startPolling(order) {
    // The same order number twice (a service that dedupes a rescanned code)
    // joins the chain already running.
    if (polling.has(order) || booked.has(order)) return
    polling.add(order)
    state.polling = true
    step(order)
  }

  function step(order) {
    state.load = true
    return deps.api.query({ number: order }).then(
      (reply) => answered(order, reply),
      () => lost(order)
    )
  }

  function next(order) {
    state.load = true
    timers.setTimeout(() => step(order), POLL_MS)
  }

  function end(order) {
    polling.delete(order)
    state.polling = polling.size > 0
  }

  function answered(order, reply) {
    state.load = false
    state.retry = false
    if (reply?.state !== 'success') {
      end(order)
      deps.message(reply?.state, reply?.message)
      return
    }
    const info = reply.info || {}
    if (info.state === 1) return paid(order, info)
    if (info.state === 0 && isOpen()) {
      if (reply.ts === service.failure) {
        end(order)
        forget(order)
        state.input = ''
        deps.focus?.()
        deps.message('warning', '支付失败')
        return
      }
      return next(order)
    }
    end(order)
  }

  // The request failed in transport: the payment may still go through, so ask
  // again for the same order while the cashier keeps the dialog open.
  function lost(order) {
    if (!isOpen()) {
      state.load = false
      end(order)
      return
    }
    state.retry = true
    next(order)
  }

  function paid(order, info) {
    end(order)
    if (booked.has(order)) return
    booked.add(order)
    state.show = false
    const line = { type: service.type, money: Number(info.money), number: info.number, account: deps.account() }
    // the settlement refuses a line once its sale is being saved or saved:
    // that money is as unbooked as when the dialog is gone
    if (!deps.alive() || deps.book(line) === false) {
      trail?.orphan({ service: service.title, type: line.type, money: line.money, number: line.number, order, why: '结算已关闭或单据已保存' })
    } else {
      deps.message('success', '支付成功')
    }
    forget(order)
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
