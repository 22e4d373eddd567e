// The cashier screen's side of the journal: the sale on screen is written as
// soon as the write before it is back (and before the settlement opens), the
// held sales at once; after a sign-in, a reload or a crash they come back, with the
// settlement that had taken money and the wallet charges still unsettled.
import { journal, coalesce } from '@/core/journal.js'
import { say } from '@/core/feedback.js'
import { closeNotices, standing } from '@/core/standing.js'
import { useAppStore } from '@/core/store.js'
import { wechat, alipay } from '@/core/endpoints.js'
import { saleEntries } from './entries.js'
import { createTrail, orphanText, orphanTitle } from './trail.js'
import { resumeCharges, SERVICES } from '@/views/pos/settle/scanpay.js'

// "已恢复未完成的销售" with what came back.
export function recoveredText({ rows, held }) {
  const parts = []
  if (rows) parts.push(`当前单据 ${rows} 行商品`)
  if (held) parts.push(`挂单 ${held} 笔`)
  return `已恢复未完成的销售：${parts.join('，')}`
}

// A settlement kept in the journal opens again when it had taken money, had
// sent its save, or has a wallet charge whose outcome is still to be learnt;
// not when one of its wallet lines is an orphan already: it was voided and the
// terminal died before the settlement left the journal.
export function reopens(settle, charges, orphans = []) {
  if (!settle?.form) return false
  if (voided(settle.form.accounts ?? [], orphans)) return false
  if (settle.form.accounts?.length || settle.save?.state !== 'idle') return true
  return Array.isArray(charges) && charges.some((charge) => charge.sale === settle.key)
}

// The charges of a reopened settlement that have an order number: its
// dialog asks about them itself, as the pending payment.
export const asked = (settle, charges) =>
  (Array.isArray(charges) ? charges : []).filter((charge) => charge.sale === settle.key && charge.order && SERVICES[charge.type])

const voided = (lines, orphans) => lines.some((line) => line.number &&
  orphans.some((record) => record.type === line.type && record.number === line.number))

// Clear of the sale panel's totals line and function buttons.
export const NOTICE_BOTTOM = 110

// An orphan's notice stays until the cashier presses 已处理. It sits in the
// sale panel's lower part, above its totals and function buttons: at the top
// it would cover 退出 or the goods search, and it is narrow enough to stay
// beside the settlement dialog on a 1366 px screen (style/global.css).
export function orphanNotice(record, handled) {
  standing({ title: orphanTitle(record), text: orphanText(record), button: '已处理', handled, kind: 'orphan', offset: NOTICE_BOTTOM })
}

/**
 * sale: the sale document; restore(openSettle): openSettle(resume, charges)
 * opens the settlement dialog on a settlement the journal brought back,
 * asking about `charges`.
 */
export function useRecovery(sale) {
  const store = useAppStore()
  // the wallet trail of this screen; the settlement and a voided sale write to it
  const trail = createTrail({ journal, notice: orphanNotice, storage: window.localStorage })
  let ready = false
  const entries = saleEntries(journal)
  const saleWriter = coalesce(entries.writeSale, () => sale.record())

  function changed(what) {
    if (!ready) return
    if (what === 'held') {
      entries.writeHeld(sale.heldRecord())
      saleWriter.flush()
    } else {
      saleWriter.changed()
    }
  }

  // quietly: a renewed page, whose cashier never saw the sale go
  async function restore(openSettle, { quietly = false } = {}) {
    const [{ sale: kept, held, settle }, charges] = await Promise.all([entries.read(), trail.charges()])
    const back = sale.restore(kept, held)
    ready = true
    if ((back.rows || back.held) && !quietly) say('info', recoveredText(back))
    const orphans = await trail.showAll().catch(() => [])
    const taken = reopens(settle, charges, orphans) ? asked(settle, charges) : null
    if (taken) openSettle(settle, taken)
    else if (settle) entries.removeSettle()
    resumeCharges({
      taken: (taken ?? []).map((charge) => charge.id),
      trail,
      api: { wechat, alipay },
      account: (type) => store.sys?.pay?.[type]?.account,
      book: (line, entry) => sale.settlement.book(entry.sale, line)
    }).catch(() => {})
  }

  // What the settlement writes and clears.
  const settleJournal = {
    keep: entries.keepSettle,
    finished: () => {
      saleWriter.cancel()
      entries.removeSettle()
      entries.removeSale()
    },
    closed: entries.removeSettle,
    // before the dialog opens the journal holds the sale as it is now
    flush: () => saleWriter.flush(),
    trail
  }

  // Leaving the screen, for whatever reason, writes the change still waiting:
  // the sign-out ends the sale after this write, a route change keeps it.
  function stop() {
    saleWriter.finish()
    closeNotices()
  }

  // a journal write or removal the host has not answered yet
  const writing = () => journal.busy()

  return { changed, restore, settleJournal, trail, writing, stop }
}
