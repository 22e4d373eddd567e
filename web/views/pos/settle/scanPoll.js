// Scan-to-pay's poll chain: an order number asked about once a second until
// it is paid, failed or the dialog is gone; a paid one books once.
export const POLL_MS = 1000

// c: the scan dialog's shared parts (scanpay.js)
export function createPolling(c) {
  const { state, deps } = c
  // Order numbers polled or booked while this settlement lives: one line each.
  const polling = new Set()
  const booked = createBooked(c)

  function start(order) {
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
    c.timers.setTimeout(() => step(order), POLL_MS)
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
    if (info.state === 1) {
      end(order)
      return booked.paid(order, info)
    }
    if (info.state === 0 && c.isOpen()) {
      if (reply.ts === c.service.failure) {
        end(order)
        booked.forget(order)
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
    if (!c.isOpen()) {
      state.load = false
      end(order)
      return
    }
    state.retry = true
    next(order)
  }

  return { start }
}

// A paid order number books its line once, into the settlement if it still
// takes it, otherwise as an orphan; its charge then leaves the trail.
function createBooked(c) {
  const { state, deps } = c
  const booked = new Set()

  const forget = (order) => {
    const id = c.kept.get(order)
    c.kept.delete(order)
    if (id) c.trail.drop(id)
  }

  function paid(order, info) {
    if (booked.has(order)) return
    booked.add(order)
    state.show = false
    const line = { type: c.service.type, money: Number(info.money), number: info.number, account: deps.account() }
    // the settlement refuses a line once its sale is being saved or saved:
    // that money is as unbooked as when the dialog is gone
    if (!deps.alive() || deps.book(line) === false) {
      c.trail?.orphan({ service: c.service.title, type: line.type, money: line.money, number: line.number, order, why: '结算已关闭或单据已保存' })
    } else {
      deps.message('success', '支付成功')
    }
    forget(order)
  }

  return { paid, forget, has: (order) => booked.has(order) }
}
