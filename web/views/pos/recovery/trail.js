// The money trail of wallet payments, kept in the journal: charges whose
// outcome the terminal does not know yet ("wallet") and payments it can no
// longer book into a sale ("orphans"). The customer's money has moved in both
// cases, so neither may vanish with a crash, a voided sale or a sign-out; an
// orphan stays until the cashier has settled it with the back-office and
// dismissed its notice with 已处理.
import { records } from '@/core/shape.js'

export const LEGACY_KEY = 'orphan-payments'

// What each list must look like to be read back: its items are found by id,
// a charge is asked about by its service's type.
export const SHAPES = {
  wallet: (v) => records(v, (item) => typeof item.id === 'string' && typeof item.type === 'string'),
  orphans: (v) => records(v, (item) => typeof item.id === 'string')
}

// Why a charge that never got an order number is kept: nobody knows whether
// the customer paid, so it is checked with the back-office, not refunded.
export const UNKNOWN = '收款结果未知'
export const unknownOutcome = (record) => !record.number && record.why === UNKNOWN

export const orphanTitle = (record) => `${record.service}${unknownOutcome(record) ? UNKNOWN : '收款未入账'}`
export function orphanText(record) {
  if (unknownOutcome(record)) {
    return `${record.service}收款结果未知：${record.money} 元（支付单号 未知），` +
      `${record.code ? `收款码尾号 ${record.code}，` : ''}顾客可能已付款。请在后台核对。`
  }
  return `${record.service}已收款 ${record.money} 元（支付单号 ${record.number || '未知'}），但未能计入任何单据` +
    `${record.why ? `（${record.why}）` : ''}。请与后台核对处理（如退款）。`
}

/**
 * deps:
 *   journal  { read(name, valid), keep(name, value) } (core/journal.js)
 *   notice   (record, handled) => void: shows the orphan until the cashier
 *            presses 已处理, which calls handled()
 *   storage  optional local storage, for the list an earlier version kept there
 *   now      () => Date, optional
 */
export function createTrail(deps) {
  const now = deps.now || (() => new Date())
  let ids = 0
  const newId = () => `${now().getTime()}-${++ids}`
  const lists = journalLists(deps.journal)
  return { ...walletCharges(lists, now, newId), ...orphanList(deps, lists, now, newId) }
}

function journalLists(journal) {
  let chain = Promise.resolve()

  // The trail's reads and changes run one after another, so two changes in
  // flight cannot lose each other.
  function queued(work) {
    const next = chain.then(work)
    chain = next.catch(() => {})
    return next
  }

  const listOf = async (name) => {
    const list = await journal.read(name, SHAPES[name])
    return Array.isArray(list) ? list : []
  }

  // Read, change and write one list. Resolves { result, written, outcome },
  // outcome being the write's { kept, reason }.
  const change = (name, fn) => queued(async () => {
    const value = fn(await listOf(name))
    const outcome = await journal.keep(name, value.list)
    return { result: value.result, written: outcome.kept, outcome }
  })

  return { queued, listOf, change }
}

// Charges in flight.
function walletCharges({ queued, change, listOf }, now, newId) {
  // Written before the charge goes out; only the code's last four digits.
  // Resolves { id, outcome }: the charge goes out only once it is kept, or
  // once the cashier has chosen to go on without.
  function charge({ sale, type, service, money, code }) {
    const id = newId()
    const entry = { id, sale, type, service, money, code: String(code).slice(-4), order: '', state: 'charging', at: now().toISOString() }
    return change('wallet', (list) => ({ list: [...list, entry] })).then(({ outcome }) => ({ id, outcome }))
  }

  const update = (id, patch) =>
    change('wallet', (list) => ({ list: list.map((item) => (item.id === id ? { ...item, ...patch } : item)) }))

  const drop = (id) => change('wallet', (list) => ({ list: list.filter((item) => item.id !== id) }))

  const charges = () => queued(() => listOf('wallet'))

  return { charge, update, drop, charges }
}

// Payments nobody booked.
function orphanList(deps, { queued, change, listOf }, now, newId) {
  function show(record) {
    deps.notice(record, () => handled(record.id))
  }

  // sale and code: the settlement and the code's last four digits of a charge
  // whose outcome is unknown, so that a new charge in that sale asks first
  function orphan({ service, type, money, number, order = '', why = '', sale = '', code = '' }) {
    const record = { id: newId(), service, type, money, number, order, why, sale, code, time: now().toISOString() }
    show(record)
    return change('orphans', (list) => ({ list: [...list, record] }))
  }

  // The charges of unknown outcome of the settlement `sale` whose notices stand.
  const unknownIn = (sale) => queued(() => listOf('orphans'))
    .then((list) => list.filter((record) => unknownOutcome(record) && record.sale === sale))

  const handled = (id) => change('orphans', (list) => ({ list: list.filter((item) => item.id !== id) }))

  // The notices of every orphan kept, once per sign-in; a list an earlier
  // version kept in local storage is taken over once.
  function showAll() {
    return change('orphans', (list) => {
      const taken = takeOver(deps.storage)
      const all = [...list, ...taken]
      return { list: all, result: all }
    }).then(({ result: all, written }) => {
      // the old entry goes only once the journal holds what it had
      if (written && deps.storage) deps.storage.removeItem(LEGACY_KEY)
      for (const record of all) show(record)
      return all
    })
  }

  return { orphan, unknownIn, handled, showAll }
}

// The list an earlier version kept in local storage, as the journal keeps it.
function takeOver(storage) {
  const text = storage?.getItem(LEGACY_KEY)
  if (text == null) return []
  let list
  try {
    list = JSON.parse(text)
  } catch {
    list = [{ unreadable: text }]
  }
  if (!Array.isArray(list)) list = [{ unreadable: text }]
  return list.map((item, i) => ({
    id: `legacy-${i}`,
    service: item.service ?? '',
    type: item.type ?? '',
    money: item.money ?? '',
    number: item.number ?? '',
    order: item.order ?? '',
    why: item.unreadable ? `旧记录：${String(item.unreadable).slice(0, 200)}` : '',
    time: item.time ?? ''
  }))
}
