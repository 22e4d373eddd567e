// The customer display: what the customer should see, as a small snapshot the
// host checks field by field (no balance, no points, no settings) and passes
// on to the window on the second monitor (views/display).
import Decimal from 'decimal.js'

// The host's bounds: 200 bytes of text, 500 rows, amounts as decimal text.
export const NAME_BYTES = 200
export const ROW_LIMIT = 500
// how long "谢谢惠顾" stays after a saved sale before the welcome comes back
export const THANKS_MS = 5000

const encoder = new TextEncoder()

// Cut at a character, never inside one.
// A name may be megabytes long: only its first `bytes` characters are looked at.
export function shortText(value, bytes = NAME_BYTES) {
  const chars = [...String(value ?? '').slice(0, bytes + 1)].slice(0, bytes)
  let size = 0
  let keep = 0
  for (const char of chars) {
    size += encoder.encode(char).length
    if (size > bytes) break
    keep++
  }
  return chars.slice(0, keep).join('')
}

// No exponent, at most 4 places: "12.5", "-3", "0".
export function decimal(value) {
  try {
    const d = new Decimal(value === '' || value == null ? 0 : value)
    if (!d.isFinite() || d.abs().gte('1e12')) return '0'
    return d.toDecimalPlaces(4).toFixed()
  } catch {
    return '0'
  }
}

// The row the last change touched: a new row, or one whose quantity or
// amount changed; -1 when none did (a row removed, the same rows again).
// A row's amount for the customer is its price-tax total `tpt`, the part of
// the sale's total it makes (its `total` is the amount without tax).
export function lastChanged(before, after) {
  const old = new Map(before.map((row) => [row.uuid, row]))
  for (let i = after.length - 1; i >= 0; i--) {
    const was = old.get(after[i].uuid)
    if (!was || String(was.nums) !== String(after[i].nums) || String(was.tpt) !== String(after[i].tpt)) return i
  }
  return -1
}

// sale: { rows: [{ name, nums, tpt }], total }; last: lastChanged's index;
// settle: null, or { due, paid, change, wallet: '' | 'wechat' | 'alipay', done };
// thanks: the few seconds after the sale was saved.
export function displaySnapshot({ shop = '', sale = { rows: [], total: 0 }, last = -1, settle = null, thanks = false }) {
  const base = { shop: shortText(shop) }
  const money = (s) => ({
    due: decimal(s.due),
    paid: decimal(s.paid),
    ...(Number(s.change) > 0 ? { change: decimal(s.change) } : {})
  })
  if (thanks) return { screen: 'thanks', ...base, ...(settle ? money(settle) : {}) }
  if (settle?.done) return { screen: 'idle', ...base }
  if (settle?.wallet) return { screen: 'wallet', ...base, wallet: settle.wallet, due: decimal(settle.due) }
  if (settle) return { screen: 'settle', ...base, ...money(settle) }
  const all = sale.rows ?? []
  if (!all.length) return { screen: 'idle', ...base }
  // the newest rows when there are more than the host takes
  const skip = Math.max(0, all.length - ROW_LIMIT)
  const rows = all.slice(skip).map((row) => ({ name: shortText(row.name), quantity: decimal(row.nums), amount: decimal(row.tpt) }))
  const snapshot = {
    screen: 'sale',
    ...base,
    rows,
    items: decimal(Decimal.sum(0, ...all.map((row) => decimal(row.nums)))),
    total: decimal(sale.total)
  }
  if (last - skip >= 0 && last - skip < rows.length) snapshot.last = last - skip
  return snapshot
}

// At most one snapshot a frame, and only one that differs from the last one
// sent. send(snapshot) returns a promise; refused(error) hears a refusal once
// per distinct reason.
export function createDisplayFeed({ send, frame = (work) => requestAnimationFrame(work), refused = () => {} }) {
  let latest = null
  let scheduled = false
  let sent = ''
  const reasons = new Set()
  const flush = () => {
    scheduled = false
    const text = JSON.stringify(latest)
    if (text === sent) return
    sent = text
    Promise.resolve(send(latest)).catch((error) => {
      // the display keeps its last picture; the next change tries again
      sent = ''
      const reason = String(error?.message ?? error)
      if (reasons.has(reason)) return
      reasons.add(reason)
      refused(reason)
    })
  }
  return {
    push(snapshot) {
      latest = snapshot
      if (scheduled) return
      scheduled = true
      frame(flush)
    }
  }
}

// The monitors the display may go on, from the host's display.monitors.
export function freeMonitors(answer) {
  const names = Array.isArray(answer?.monitors) ? answer.monitors : []
  return names.filter((name, index) => index !== answer.cashier && typeof name === 'string')
}
