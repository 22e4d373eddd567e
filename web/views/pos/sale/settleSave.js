// Saving then examining the settled sale, and the settlement's entry in the
// journal that a save and a wallet charge wait for.
import { deepClone } from './calc.js'
import { NEGATIVE_TEXT } from './settleAmounts.js'
import { clock } from '@/core/connection.js'
import { gate } from '@/views/pos/recovery/gate.js'

// Asked before a sale is saved again whose last save got no answer at all:
// the back-office may have saved it, and a second save is a second document.
export const unsureText = (at) =>
  `上一次保存（${at}）没有收到服务器的答复，单据可能已经保存。请先在 单据 中核对。确定再次保存吗？`

// The settlement's entry in the journal: the booked lines and where the save
// stands (idle, sent at a time, saved with an id), written before a request
// that depends on them goes out and again when its answer is in.
function createEntry(s, input) {
  const { deps, state, f } = s
  let saveState = input.resume && input.resume.state !== 'idle' ? { ...input.resume } : { state: 'idle' }
  const entry = () => ({ key: input.key, form: deepClone(f()), info: input.info, customer: deepClone(state.customer), save: { ...saveState } })
  // resolves { kept, reason } once the entry is durable or has failed
  const keep = (save) => {
    if (save) saveState = save
    if (!deps.keep) return Promise.resolve({ kept: false, reason: '' })
    return Promise.resolve(deps.keep(entry())).catch((error) => ({ kept: false, reason: String(error?.message ?? error) }))
  }
  return {
    keep,
    // the save state to put back when the cashier holds the save back
    saveState: () => saveState,
    putBack: (before) => { saveState = before }
  }
}

// Why the sale cannot be saved as it stands, or '': nothing may pay the
// customer (a wallet paying more than due leaves the amount due below 0,
// 实际金额 never), and what is collected must cover it.
function refusal(s) {
  const f = s.f()
  if (s.below0(f.actual)) return NEGATIVE_TEXT
  return s.gt(f.actual, f.money) ? '收款金额与实际金额不符' : ''
}

// s: the settlement's shared parts (settle.js); input: its input
export function createSaving(s, input) {
  const { deps, state, f } = s
  const journal = createEntry(s, input)
  const { keep } = journal
  const after = createExamination(s, journal)

  let pending = null

  // At most one save is in flight and none follows a successful one; a
  // refused or failed save can be tried again, one without any answer only
  // after the cashier has been asked.
  function save() {
    if (pending) return pending
    if (s.saved()) return Promise.resolve()
    const why = refusal(s)
    if (why) {
      deps.tell({ state: 'warning', message: why })
      return Promise.resolve()
    }
    state.saving = true
    pending = saveOnce()
    return pending
  }

  async function saveOnce() {
    let sent
    try {
      sent = await send()
    } finally {
      state.saving = false
      pending = null
    }
    if (!sent) return
    const { res } = sent
    if (res?.state !== 'success') {
      keep({ state: 'idle' })
      return deps.tell(res)
    }
    f().id = res.info
    s.mirror()
    keep({ state: 'saved', id: res.info })
    await after.examine()
  }

  // The save request once the cashier and the journal allow it: { res } with
  // its reply, or null when it did not go out or got no HTTP answer.
  async function send() {
    if (state.unsure && !(await deps.confirm(unsureText(state.unsure), { ok: '再次保存', cancel: '取消', type: 'warning' }))) return null
    const sent = clock((deps.now || (() => new Date()))())
    const before = journal.saveState()
    // 取消: the settlement stays as it was, nothing is sent
    if (!(await gate([keep({ state: 'sent', at: sent })], deps.confirm))) {
      journal.putBack(before)
      return null
    }
    let res
    try {
      res = await deps.api.save({ form: deepClone(f()), info: input.info, cost: [] })
    } catch (error) {
      // reported by ApiClient; without an HTTP answer the document may exist
      if (!error?.response) state.unsure = sent
      else keep({ state: 'idle' })
      return null
    }
    state.unsure = ''
    return { res }
  }

  return { keep, save, receipt: after.receipt, resume: after.resume }
}

// After the save: the examination, the completion and the receipt; and the
// settlement's start on screen, the save state a restart brought back.
function createExamination(s, journal) {
  const { deps, state, f } = s
  const { keep } = journal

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
    if (s.saved()) return deps.print(f().id)
  }

  // A sale the back-office saved before a restart: examined again (harmless)
  // instead of saved a second time.
  const kept = journal.saveState()
  if (kept.state === 'saved' && Number(kept.id) > 0) f().id = kept.id
  // Once shown, the settlement is in the journal: a wallet charge sent from it
  // finds its sale again after a restart.
  function resume() {
    keep()
    if (state.unsure) deps.tell({ state: 'warning', message: unsureText(state.unsure).replace(/确定再次保存吗？$/, '') })
    if (s.saved() && !state.done) return examine()
    return Promise.resolve()
  }

  return { examine, receipt, resume }
}
