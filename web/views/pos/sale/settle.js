// The settlement of a sale: the working copy of the sale header, its payment
// lines, the amounts shown beside them (settleAmounts.js), the payments
// (settlePayments.js), saving then examining the sale (settleSave.js). Plain
// data and functions; the dialog passes Vue's `reactive` as `wrap`.
// ../settle/README.md maps the dialog.
import { createCalc, deepClone, numeral as N } from './calc.js'
import { createAmounts } from './settleAmounts.js'
import { createPayments } from './settlePayments.js'
import { createSaving } from './settleSave.js'


export const METHODS = [
  { type: 'cash', name: '现金' },
  { type: 'wechat', name: '微信' },
  { type: 'alipay', name: '支付宝' },
  { type: 'bank', name: '网银' },
  { type: 'other', name: '三方' }
]

export const KEYPAD = ['1', '2', '3', 'back', '4', '5', '6', 'clear', '7', '8', '9', '00', '0', '.', 'settle']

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

// The working header: a copy of the sale's, with the cashier and today.
function workingForm(deps, input) {
  const form = deepClone(input.form)
  const user = deps.user() ?? {}
  form.frame = user.frame
  form.time = (deps.today || today)()
  form.user = user.id
  form.person = user.person
  if (!Array.isArray(form.accounts)) form.accounts = []
  return form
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
  const form = workingForm(deps, input)
  const tabs = paymentTabs(sys().pay)

  const state = wrap({
    form,
    customer: deepClone(input.customer ?? {}),
    ar: 0,
    sc: 0,
    aem: 0,
    aei: 0,
    // what only the dialog shows and the cashier sets there
    screen: {
      tendered: 0,
      tabs,
      method: tabs[0]?.type ?? '',
      persons: [],
      // a payment's confirmation box is open
      confirming: false
    },
    saving: false,
    done: false,
    // "HH:mm:ss" of a save that got no HTTP answer: the next save asks first
    unsure: input.resume?.state === 'sent' ? String(input.resume.at ?? '') : '',
    // change owed on the last payment, for the completion view
    change: 0
  })
  const f = () => state.form
  const saved = () => Number(f().id) > 0
  // what the amounts, the payments and the save share
  const shared = {
    deps,
    state,
    calc,
    math,
    sys,
    f,
    saved,
    // Nothing may change the payments once the sale is being saved or saved.
    frozen: () => saved() || state.saving,
    lineOf: (type) => f().accounts.findIndex((line) => line.type === type),
    gt: (a, b) => math.evaluate(`${N(a)}-${N(b)}`).gt(0),
    below0: (value) => math.evaluate(N(value)).lt(0),
    mirror: () => deps.change({ form: deepClone(f()) })
  }
  const amounts = createAmounts(shared)
  const saving = createSaving(shared, input)
  const payments = createPayments(shared, amounts, saving)

  async function loadPersons() {
    try {
      const res = await deps.api.persons({ page: 1, size: 950513 })
      if (res?.state === 'success') state.screen.persons = res.info?.data ?? []
      else deps.tell(res)
    } catch {
      // reported by ApiClient
    }
  }

  amounts.recalc()

  return {
    settleKey: input.key,
    resume: saving.resume,
    keep: () => saving.keep(),
    state,
    recalc: amounts.recalc,
    edit: amounts.edit,
    editable: amounts.editable,
    keyed: amounts.keyed,
    ...payments,
    save: saving.save,
    receipt: saving.receipt,
    loadPersons,
    mirror: shared.mirror,
    saved,
    frozen: shared.frozen
  }
}
