// The settlement's amounts: what is collected, due and given back, the
// customer's balance and points on offer, and the document amounts the
// cashier edits (优惠金额, 客承费用, 实际金额, 单据积分).
import { checked, numeral as N } from './calc.js'

// Told when an entry would make the sale pay the customer.
export const NEGATIVE_TEXT = '实际金额不能小于0'

// s: the settlement's shared parts (settle.js)
export function createAmounts(s) {
  const { state, calc, math, f, gt } = s
  const { E, R } = calc

  const collected = () => {
    f().money = E(['0', ...f().accounts.map((line) => N(line.money))].join('+'))
  }
  // the tendered amount starts at what is still due
  const due = () => {
    state.screen.tendered = E(`${N(f().actual)}-${N(f().money)}`)
    state.ar = E(`${N(f().actual)}-${N(f().money)}`)
  }
  const change = () => {
    const t = checked(state.screen.tendered, 'amount')
    const sc = math.evaluate(`${N(t)}-${N(state.ar)}`)
    state.sc = sc.lt(0) ? 0 : math.done(sc)
  }
  // what the balance and the points could pay, while not booked already
  const balanceOffer = () => {
    if (s.lineOf('money') >= 0) return
    const balance = state.customer.money ?? 0
    state.aem = gt(balance, state.ar) ? state.ar : E(N(balance))
  }
  const pointsOffer = () => {
    if (s.lineOf('integral') >= 0) return
    const p = R(`${N(state.customer.integral ?? 0)}*${N(s.sys().fun?.iro ?? 0)}`, 2)
    const offer = gt(p, state.ar) ? state.ar : p
    state.aei = offer < 0 ? 0 : offer
  }

  const paid = () => {
    collected()
    due()
    change()
  }
  // after any change of the lines or the document amounts
  const recalc = () => {
    paid()
    balanceOffer()
    pointsOffer()
  }
  // a balance line booked or dropped leaves its own offer as it was
  const afterBalance = () => {
    paid()
    pointsOffer()
  }
  const afterPoints = () => {
    paid()
    balanceOffer()
  }

  return { recalc, afterBalance, afterPoints, keyed: change, ...createEdits(s, recalc) }
}

// The document amounts the cashier edits, each on commit.
function createEdits(s, recalc) {
  const { calc, f, gt } = s
  const { E } = calc

  // A typed amount is kept as the decimal text it was typed as; one that
  // fails its pattern (or a rule) is 0.
  const typed = (value, kind = 'amount') => {
    const v = checked(value, kind)
    return v === '0' ? 0 : String(v)
  }

  // Each document edit on commit; true when the amounts follow it.
  const edits = {
    discount() {
      let v = typed(f().discount)
      if (gt(v, f().total)) v = 0
      f().discount = v
      f().actual = calc.actual(f())
      return true
    },
    cbc() {
      f().cbc = typed(f().cbc)
      f().actual = calc.actual(f())
      return true
    },
    actual() {
      let v = typed(f().actual)
      if (gt(v, E(`${N(f().total)}+${N(f().cbc)}`))) v = 0
      f().actual = v
      f().discount = E(`${N(f().total)}+${N(f().cbc)}-${N(f().actual)}`)
      return true
    },
    integral() {
      f().integral = typed(f().integral, 'money')
      return false
    }
  }

  // The four document amounts can be edited only while nothing is collected.
  const editable = () => Number(f().money) === 0 && !s.frozen()

  // The amounts as the last accepted edit left them: an entry that would take
  // 实际金额 below 0 (a sale that pays the customer) puts them back.
  const AMOUNTS = ['discount', 'cbc', 'actual']
  const snapshot = () => Object.fromEntries(AMOUNTS.map((name) => [name, f()[name]]))
  let good = snapshot()

  function edit(field) {
    if (editable() && edits[field]()) {
      if (s.below0(f().actual)) {
        Object.assign(f(), good)
        s.deps.tell({ state: 'warning', message: NEGATIVE_TEXT })
      } else {
        good = snapshot()
        recalc()
      }
    }
    s.mirror()
  }

  return { edit, editable }
}
