// The settlement of a sale: the working copy of the sale header, its payment
// lines, the amounts shown beside them, saving then examining the sale, and
// the rules for closing its dialog. Plain data and functions; the dialog
// passes Vue's `reactive` as `wrap`. ../settle/README.md maps the dialog.
import { checked, createCalc, deepClone, numeral, patterns } from './calc.js'
import { plain } from './format.js'
import { clock } from '@/core/connection.js'
import { gate } from '@/views/pos/settle/gate.js'

const N = numeral
const isAmount = (value) => patterns.amount.test(String(value))

export const METHODS = [
  { type: 'cash', name: '现金' },
  { type: 'wechat', name: '微信' },
  { type: 'alipay', name: '支付宝' },
  { type: 'bank', name: '网银' },
  { type: 'other', name: '三方' }
]

// Steps of each recalculation, by what happened.
export const RECALC = {
  full: ['accounts', 'money', 'ar', 'sc', 'aem', 'aei'],
  balance: ['accounts', 'money', 'ar', 'sc', 'aei'],
  points: ['accounts', 'money', 'ar', 'sc', 'aem'],
  key: ['sc']
}

export const KEYPAD = ['1', '2', '3', 'back', '4', '5', '6', 'clear', '7', '8', '9', '00', '0', '.', 'settle']

// Told when an entry would make the sale pay the customer.
export const NEGATIVE_TEXT = '实际金额不能小于0'

// Asked before a sale is saved again whose last save got no answer at all:
// the back-office may have saved it, and a second save is a second document.
export const unsureText = (at) =>
  `上一次保存（${at}）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。确定再次保存吗？`

export function today(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0')
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

// The payment tabs, in their fixed order, each only when it is switched on.
export function paymentTabs(pay = {}) {
  return METHODS.filter((m) => pay[m.type]?.state).map((m, i) => ({
    ...m,
    label: `${i + 1} ${m.name}`,
    account: pay[m.type].account
  }))
}

/**
 * deps:
 *   math      decimal math service
 *   sys       () => AppStore sys ({ fun: { iro }, pay })
 *   user      () => AppStore user ({ frame, id, person })
 *   receipt   () => AppStore receipt (print after examination)
 *   api       { save(body), examine(body), persons() }, each a Promise of the
 *             Envelope; a transport failure rejects (ApiClient reports it)
 *   confirm   (text, { ok, cancel, type }) => Promise of true (ok) or false
 *   tell      (reply) => void, a message of reply.state with reply.message
 *   print     (id) => receipt printing of the saved sale
 *   scanPay   (type) => opens that service's scan-to-pay dialog
 *   scanning  () => true while a scan-to-pay dialog is open
 *   change    (payload) => the cashier screen's mirror of the header
 *   today     () => "YYYY-MM-DD", optional
 *   now       () => Date, optional (the time of a save told in the question)
 *   keep      optional (entry) => Promise of { kept, reason }, writes the
 *             settlement's money trail to the journal: resolves once it is
 *             durable or has failed (a reason)
 *   finished  optional () => void once the sale is saved and examined
 *   wrap      optional, makes the state reactive
 * input: { customer, form, info, key, resume }; `key` names this settlement
 * in the journal, `resume` is the save state a restart brought back
 */
export function createSettle(deps, input) {
  const { math } = deps
  const wrap = deps.wrap || ((value) => value)
  const sys = () => deps.sys() ?? {}
  const calc = createCalc(math, () => sys().fun ?? {})
  const { E, R } = calc
  const gt = (a, b) => math.evaluate(`${N(a)}-${N(b)}`).gt(0)
  const below0 = (value) => math.evaluate(N(value)).lt(0)

  const form = deepClone(input.form)
  const user = deps.user() ?? {}
  form.frame = user.frame
  form.time = (deps.today || today)()
  form.user = user.id
  form.person = user.person
  if (!Array.isArray(form.accounts)) form.accounts = []
  const tabs = paymentTabs(sys().pay)

  const state = wrap({
    form,
    customer: deepClone(input.customer ?? {}),
    tendered: 0,
    ar: 0,
    sc: 0,
    aem: 0,
    aei: 0,
    tabs,
    method: tabs[0]?.type ?? '',
    persons: [],
    confirming: false,
    saving: false,
    done: false,
    // "HH:mm:ss" of a save that got no HTTP answer: the next save asks first
    unsure: input.resume?.state === 'sent' ? String(input.resume.at ?? '') : '',
    // change owed on the last payment, for the completion view
    change: 0
  })
  const f = () => state.form

  const lineOf = (type) => f().accounts.findIndex((line) => line.type === type)
  const saved = () => Number(f().id) > 0
  // Nothing may change the payments once the sale is being saved or saved.
  const frozen = () => saved() || state.saving

  const steps = {
    accounts() {
      f().money = E(['0', ...f().accounts.map((line) => N(line.money))].join('+'))
    },
    money() {
      state.tendered = E(`${N(f().actual)}-${N(f().money)}`)
    },
    ar() {
      state.ar = E(`${N(f().actual)}-${N(f().money)}`)
    },
    sc() {
      const t = checked(state.tendered, 'amount')
      const sc = math.evaluate(`${N(t)}-${N(state.ar)}`)
      state.sc = sc.lt(0) ? 0 : math.done(sc)
    },
    aem() {
      if (lineOf('money') >= 0) return
      const balance = state.customer.money ?? 0
      state.aem = gt(balance, state.ar) ? state.ar : E(N(balance))
    },
    aei() {
      if (lineOf('integral') >= 0) return
      const p = R(`${N(state.customer.integral ?? 0)}*${N(sys().fun?.iro ?? 0)}`, 2)
      const offer = gt(p, state.ar) ? state.ar : p
      state.aei = offer < 0 ? 0 : offer
    }
  }

  const run = (list) => {
    for (const name of list) steps[name]()
  }

  const mirror = () => deps.change({ form: deepClone(f()) })

  // --- journal -----------------------------------------------------------------
  // The booked lines and where the save stands (idle, sent at a time, saved
  // with an id): written before a request that depends on them goes out and
  // again when its answer is in.
  let saveState = input.resume && input.resume.state !== 'idle' ? { ...input.resume } : { state: 'idle' }
  const entry = () => ({ key: input.key, form: deepClone(f()), info: input.info, customer: deepClone(state.customer), save: { ...saveState } })
  const keep = (save) => {
    if (save) saveState = save
    if (!deps.keep) return Promise.resolve({ kept: false, reason: '' })
    return Promise.resolve(deps.keep(entry())).catch((error) => ({ kept: false, reason: String(error?.message ?? error) }))
  }

  // --- document edits (on commit) --------------------------------------------

  // A typed amount is kept as the decimal text it was typed as; one that
  // fails its pattern (or a rule) is 0.
  const typed = (value, kind = 'amount') => {
    const v = checked(value, kind)
    return v === '0' ? 0 : String(v)
  }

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
  const editable = () => Number(f().money) === 0 && !frozen()

  // The amounts as the last accepted edit left them: an entry that would take
  // 实际金额 below 0 (a sale that pays the customer) puts them back.
  const AMOUNTS = ['discount', 'cbc', 'actual']
  const snapshot = () => Object.fromEntries(AMOUNTS.map((name) => [name, f()[name]]))
  let good = snapshot()

  function edit(field) {
    if (editable() && edits[field]()) {
      if (below0(f().actual)) {
        Object.assign(f(), good)
        deps.tell({ state: 'warning', message: NEGATIVE_TEXT })
      } else {
        good = snapshot()
        run(RECALC.full)
      }
    }
    mirror()
  }

  // --- tendered amount and keypad --------------------------------------------

  const keyed = () => run(RECALC.key)

  function key(name) {
    if (name === 'settle') return settle()
    const text = String(state.tendered)
    if (name === 'back') state.tendered = text.slice(0, -1)
    else if (name === 'clear') state.tendered = ''
    else state.tendered = text + name
    keyed()
  }

  // --- customer balance and points -------------------------------------------

  function toggle(type, offer, extra, list) {
    if (frozen() || !(Number(offer) > 0)) return false
    const at = lineOf(type)
    if (at < 0) f().accounts.push({ type, money: offer, number: '', ...extra })
    else f().accounts.splice(at, 1)
    run(list)
    mirror()
    keep()
    return true
  }

  const toggleBalance = () => toggle('money', state.aem, {}, RECALC.balance)

  function togglePoints() {
    const iro = sys().fun?.iro ?? 0
    const extra = Number(iro) > 0 ? { iro, integral: R(`${N(state.aei)}/${N(iro)}`, 2) } : null
    return extra ? toggle('integral', state.aei, extra, RECALC.points) : false
  }

  // --- payments --------------------------------------------------------------

  // A new line of a method paid at the counter or by a wallet; saves once
  // nothing is outstanding any more.
  function pay(line, change) {
    f().accounts.push(line)
    run(RECALC.full)
    state.change = change
    mirror()
    keep()
    if (!(state.ar > 0)) return save()
  }

  // A wallet payment reported as paid. Each payment number books once; a sale
  // that is being saved or saved takes no more lines (false: not booked).
  function book(line) {
    if (frozen()) return false
    if (line.number && f().accounts.some((item) => item.number === line.number)) return false
    const { type, money, number, account } = line
    const outstanding = state.ar
    pay({ type, money, number, account }, outstanding < money ? E(`${N(money)}-${N(outstanding)}`) : 0)
    return true
  }

  // F5 or the keypad's F5结算.
  async function settle() {
    if (state.confirming || deps.scanning?.() || saved()) return
    if (!(state.ar > 0)) return save()
    const t = state.tendered
    if (!isAmount(t) || Number(t) === 0) {
      deps.tell({ state: 'warning', message: '收款金额不正确' })
      return
    }
    const tab = state.tabs.find((item) => item.type === state.method)
    if (!tab) return
    if (tab.type === 'wechat' || tab.type === 'alipay') return deps.scanPay(tab.type)
    const change = state.sc
    state.confirming = true
    let agreed = false
    try {
      agreed = await deps.confirm(`收款 ${t} 元，找零 ${plain(change)} 元。`, { ok: '确定', cancel: '取消', type: 'info' })
    } finally {
      state.confirming = false
    }
    // a wallet payment may have arrived while the box was open
    if (!agreed || frozen() || !(state.ar > 0)) return
    const booked = gt(t, state.ar) ? state.ar : E(N(t))
    return pay({ type: tab.type, money: booked, number: '', account: tab.account }, change)
  }

  // --- save and examine --------------------------------------------------------

  let pending = null

  // At most one save is in flight and none follows a successful one; a
  // refused or failed save can be tried again, one without any answer only
  // after the cashier has been asked.
  function save() {
    if (pending) return pending
    if (saved()) return Promise.resolve()
    // nothing may pay the customer (a wallet paying more than due leaves
    // the amount due below 0, 实际金额 never)
    if (below0(f().actual)) {
      deps.tell({ state: 'warning', message: NEGATIVE_TEXT })
      return Promise.resolve()
    }
    if (gt(f().actual, f().money)) {
      deps.tell({ state: 'warning', message: '收款金额与实际金额不符' })
      return Promise.resolve()
    }
    state.saving = true
    pending = (async () => {
      let res
      try {
        if (state.unsure && !(await deps.confirm(unsureText(state.unsure), { ok: '再次保存', cancel: '取消', type: 'warning' }))) return
        const sent = clock((deps.now || (() => new Date()))())
        const before = saveState
        // 取消: the settlement stays as it was, nothing is sent
        if (!(await gate([keep({ state: 'sent', at: sent })], deps.confirm))) {
          saveState = before
          return
        }
        try {
          res = await deps.api.save({ form: deepClone(f()), info: input.info, cost: [] })
        } catch (error) {
          // reported by ApiClient; without an HTTP answer the document may exist
          if (!error?.response) state.unsure = sent
          else keep({ state: 'idle' })
          return
        }
        state.unsure = ''
      } finally {
        state.saving = false
        pending = null
      }
      if (res?.state !== 'success') {
        keep({ state: 'idle' })
        return deps.tell(res)
      }
      f().id = res.info
      mirror()
      keep({ state: 'saved', id: res.info })
      await examine()
    })()
    return pending
  }

  // Examining twice is harmless, so an examination without an answer is not
  // asked about: F8 and the close rules treat the sale as saved.
  async function examine() {
    let res
    try {
      res = await deps.api.examine({ id: [f().id] })
    } catch {
      return
    }
    if (res?.state === 'success') return complete()
    const go = await deps.confirm(String(res?.message ?? ''), { ok: '继续', cancel: '取消', type: 'warning' })
    if (go) complete()
  }

  function complete() {
    state.done = true
    deps.finished?.()
    if (deps.receipt()) deps.print(f().id)
  }

  // F8 and the 小票 button: only a saved sale has a receipt.
  function receipt() {
    if (saved()) return deps.print(f().id)
  }

  async function loadPersons() {
    try {
      const res = await deps.api.persons({ page: 1, size: 950513 })
      if (res?.state === 'success') state.persons = res.info?.data ?? []
      else deps.tell(res)
    } catch {
      // reported by ApiClient
    }
  }

  // A sale the back-office saved before a restart: examined again (harmless)
  // instead of saved a second time.
  if (saveState.state === 'saved' && Number(saveState.id) > 0) f().id = saveState.id
  // Once shown, the settlement is in the journal: a wallet charge sent from it
  // finds its sale again after a restart.
  function resume() {
    keep()
    if (state.unsure) deps.tell({ state: 'warning', message: unsureText(state.unsure).replace(/确定再次保存吗？$/, '') })
    if (saved() && !state.done) return examine()
    return Promise.resolve()
  }

  run(RECALC.full)

  return {
    settleKey: input.key,
    resume,
    keep: () => keep(),
    state,
    run,
    edit,
    editable,
    keyed,
    key,
    toggleBalance,
    togglePoints,
    book,
    settle,
    save,
    receipt,
    loadPersons,
    mirror,
    saved,
    frozen
  }
}
