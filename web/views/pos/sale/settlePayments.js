// The settlement's payment lines: the customer's balance and points, a
// payment at the counter after the cashier's confirmation, a wallet payment
// reported paid, and the keypad.
import { numeral as N, patterns } from './calc.js'
import { plain } from './format.js'

const isAmount = (value) => patterns.amount.test(String(value))

// s: the settlement's shared parts, amounts (settleAmounts.js), saving
// (settleSave.js)
export function createPayments(s, amounts, saving) {
  const { deps, state, f, calc } = s
  const { E, R } = calc

  function toggle(type, offer, extra, recalc) {
    if (s.frozen() || !(Number(offer) > 0)) return false
    const at = s.lineOf(type)
    if (at < 0) f().accounts.push({ type, money: offer, number: '', ...extra })
    else f().accounts.splice(at, 1)
    recalc()
    s.mirror()
    saving.keep()
    return true
  }

  const toggleBalance = () => toggle('money', state.aem, {}, amounts.afterBalance)

  function togglePoints() {
    const iro = s.sys().fun?.iro ?? 0
    const extra = Number(iro) > 0 ? { iro, integral: R(`${N(state.aei)}/${N(iro)}`, 2) } : null
    return extra ? toggle('integral', state.aei, extra, amounts.afterPoints) : false
  }

  // A new line of a method paid at the counter or by a wallet; saves once
  // nothing is outstanding any more.
  function pay(line, change) {
    f().accounts.push(line)
    amounts.recalc()
    state.change = change
    s.mirror()
    saving.keep()
    if (!(state.ar > 0)) return saving.save()
  }

  // A wallet payment reported as paid. Each payment number books once; a sale
  // that is being saved or saved takes no more lines (false: not booked).
  function book(line) {
    if (s.frozen()) return false
    if (line.number && f().accounts.some((item) => item.number === line.number)) return false
    const { type, money, number, account } = line
    const outstanding = state.ar
    pay({ type, money, number, account }, outstanding < money ? E(`${N(money)}-${N(outstanding)}`) : 0)
    return true
  }

  // F5 or the keypad's F5结算.
  async function settle() {
    if (state.screen.confirming || deps.scanning?.() || s.saved()) return
    if (!(state.ar > 0)) return saving.save()
    const t = state.screen.tendered
    if (!isAmount(t) || Number(t) === 0) {
      deps.tell({ state: 'warning', message: '收款金额不正确' })
      return
    }
    const tab = state.screen.tabs.find((item) => item.type === state.screen.method)
    if (!tab) return
    if (tab.type === 'wechat' || tab.type === 'alipay') return deps.scanPay(tab.type)
    const change = state.sc
    state.screen.confirming = true
    let agreed = false
    try {
      agreed = await deps.confirm(`收款 ${t} 元，找零 ${plain(change)} 元。`, { ok: '确定', cancel: '取消', type: 'info' })
    } finally {
      state.screen.confirming = false
    }
    // a wallet payment may have arrived while the box was open
    if (!agreed || s.frozen() || !(state.ar > 0)) return
    const booked = s.gt(t, state.ar) ? state.ar : E(N(t))
    return pay({ type: tab.type, money: booked, number: '', account: tab.account }, change)
  }

  // The keypad: digits, back, clear, and F5结算.
  function key(name) {
    if (name === 'settle') return settle()
    const text = String(state.screen.tendered)
    if (name === 'back') state.screen.tendered = text.slice(0, -1)
    else if (name === 'clear') state.screen.tendered = ''
    else state.screen.tendered = text + name
    amounts.keyed()
  }

  return { toggleBalance, togglePoints, book, settle, key }
}
