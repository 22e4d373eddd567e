// Scan-to-pay: charges a customer's WeChat Pay or Alipay payment code through
// the back-office and asks once a second whether it is paid. One flow, two
// parameter sets. The poll chain lives in this closure, not in a view: a reply
// that comes after the scan dialog (or the whole settlement) was closed must
// still be handled.

export const SERVICES = {
  wechat: { type: 'wechat', title: '微信支付', pattern: /^1[0-5][0-9]{16}$/, failure: 'PAYERROR', size: 'large' },
  alipay: { type: 'alipay', title: '支付宝', pattern: /^(2[5-9]|30)\d{14,22}$/, failure: 'TRADE_CLOSED', size: 'default' }
}

export const POLL_MS = 1000
export const FOCUS_MS = 100
export const ORPHAN_KEY = 'orphan-payments'
export const CLOSE_TEXT = '支付未成功，确定关闭吗？'
export const RETRY_TEXT = '网络异常，正在重试查询支付结果…'

/**
 * type: "wechat" | "alipay"
 * deps: api ({ pay(body), query(params) } → Promise of the Envelope),
 *       amount () → the tendered amount, book (line), alive () → settlement still open,
 *       account () → the booking account, message (type, text), confirm (text) → Promise,
 *       notice (title, text) → a notice that stays, storage (getItem/setItem),
 *       focus (), timers ({ setTimeout }), now () → Date, wrap (reactive)
 */
export function createScanPay(type, deps) {
  const service = SERVICES[type]
  if (!service) throw new Error(`unknown payment service: ${type}`)
  const timers = deps.timers || globalThis
  const wrap = deps.wrap || ((value) => value)
  const state = wrap({ show: false, input: '', load: false, retry: false })
  // Order numbers polled or booked while this settlement lives: one line each.
  const polling = new Set()
  const booked = new Set()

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
    return deps.api.pay(body).then(
      (reply) => {
        state.load = false
        if (reply?.state === 'success') return startPolling(reply.info)
        state.input = ''
        deps.message(reply?.state, reply?.message)
      },
      // ApiClient has reported it; whether the code was charged is unknown, so
      // "收款" stays busy and closing asks first.
      () => {}
    )
  }

  function startPolling(order) {
    // The same order number twice (a service that dedupes a rescanned code)
    // joins the chain already running.
    if (polling.has(order) || booked.has(order)) return
    polling.add(order)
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
    if (!deps.alive() || deps.book(line) === false) return orphan(line, order)
    deps.message('success', '支付成功')
  }

  // Paid, but the sale it was for is gone: the cashier must settle it with the
  // back-office, and a restart must not lose it.
  function orphan(line, order) {
    const time = (deps.now ? deps.now() : new Date()).toISOString()
    const record = { service: service.title, type: line.type, money: line.money, number: line.number, order, time }
    keep(deps.storage, record)
    deps.notice(
      `${service.title}收款未入账`,
      `${service.title}已收款 ${line.money} 元（支付单号 ${line.number}），但未能计入本单（结算已关闭或单据已保存），该款项未计入任何单据。` +
        '请与后台核对处理（如退款）。'
    )
  }

  return { state, service, open, close, charge }
}

// Appends to the stored list; an unreadable value is kept inside the new list
// rather than thrown away.
export function keep(storage, record) {
  if (!storage) return
  let list = []
  try {
    const text = storage.getItem(ORPHAN_KEY)
    if (text != null) {
      let value
      try {
        value = JSON.parse(text)
      } catch {
        value = undefined
      }
      list = Array.isArray(value) ? value : [{ unreadable: text }]
    }
    list.push(record)
    storage.setItem(ORPHAN_KEY, JSON.stringify(list))
  } catch {
    // storage unavailable or full: the notice still tells the cashier
  }
}
