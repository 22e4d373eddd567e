// Scan-to-pay's charge: the code checked, the question before a charge in a
// sale with one of unknown outcome, the trail written first, then the charge.
import { gate } from '@/views/pos/recovery/gate.js'
import { againText } from './wallets.js'

// c: the scan dialog's shared parts (scanpay.js); poll: its poll chain
// (scanPoll.js)
export function createCharging(c, poll) {
  const { state, deps } = c

  function charge() {
    if (state.load) return Promise.resolve()
    const code = String(state.input ?? '')
    if (!c.service.pattern.test(code)) {
      state.input = ''
      deps.message('warning', '收款码不正确')
      return Promise.resolve()
    }
    state.load = true
    const body = { name: '零售单', type: 'retail', form: null, money: deps.amount(), code }
    if (!c.trail) return Promise.resolve().then(() => send(body, null))
    const agreed = (text, options) => deps.confirm(text, options).then(() => true, () => false)
    // 取消: nothing goes out, the code stays for another try
    const held = () => {
      state.load = false
      deps.focus?.()
    }
    return c.trail.unknownIn(deps.sale?.()).catch(() => []).then((unknown) =>
      (unknown.length ? agreed(againText(unknown), { ok: '再次收款', cancel: '取消', type: 'warning' }) : true))
      .then((again) => (again ? noteAndSend(body, code, agreed, held) : held()))
  }

  // The trail holds the charge before it goes out: a crash from here on still
  // leaves a trace of money that may have moved; the settlement is written
  // first, so that a restart reopens the one the charge is for.
  function noteAndSend(body, code, agreed, held) {
    const noted = Promise.resolve(deps.keep?.()).then((kept) =>
      c.trail.charge({ sale: deps.sale?.(), type: c.service.type, service: c.service.title, money: body.money, code })
        .then(({ id, outcome }) => ({ id, writes: [kept, outcome] })))
    return noted.then(({ id, writes }) => gate(writes, agreed).then((go) => {
      if (go) return send(body, id)
      if (id) c.trail.drop(id)
      held()
    }))
  }

  function send(body, id) {
    return deps.api.pay(body).then(
      (reply) => {
        state.load = false
        if (reply?.state === 'success') {
          if (id) {
            c.kept.set(reply.info, id)
            c.trail.update(id, { order: reply.info, state: 'polling' })
          }
          return poll.start(reply.info)
        }
        if (id) c.trail.drop(id)
        state.input = ''
        deps.message(reply?.state, reply?.message)
      },
      // ApiClient has reported it; whether the code was charged is unknown, so
      // "收款" stays busy, closing asks first and the trail keeps the charge.
      () => {}
    )
  }

  return { charge }
}
