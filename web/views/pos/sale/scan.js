// A scanned code on its way into the sale. It is a pending line from Enter
// until its reply has become a row (or a count-up) or a refusal; the whole
// way, including the price lookup that follows, it counts as a lookup still
// out, so the keys that end or swap the sale wait for it. Each scan is its own
// line: a scanner may scan three identical items while the server is slow.

// A scan gives up after this long without an HTTP answer; every other request
// keeps ApiClient's limit.
export const SCAN_TIMEOUT = 15000

/**
 * sale    the sale document (generation, pendingLine, track, addScan)
 * lookup  (code) => Promise of the goods-scan Envelope; rejects without an
 *         answer (ApiClient has reported that already)
 * Resolves to { outcome, reply }: "row" (added or counted up), "refused"
 * (the reply said no), "failed" (no answer) or "gone" (the sale it was scanned
 * into is no longer on screen: the reply lands nowhere).
 */
export function scanInto(sale, lookup, code) {
  const generation = sale.generation()
  const drop = sale.pendingLine(code)
  const flow = (async () => {
    let reply
    try {
      reply = await lookup(code)
    } catch {
      drop()
      return { outcome: 'failed', reply: null }
    }
    if (sale.generation() !== generation) {
      drop()
      return { outcome: 'gone', reply }
    }
    if (reply?.state !== 'success') {
      drop()
      return { outcome: 'refused', reply }
    }
    const { goods, price, type } = reply.info
    // the row comes in the same update that takes the line away; its price
    // lookup is tracked by the sale itself
    sale.addScan({ goods, price, type, text: code })
    drop()
    return { outcome: 'row', reply }
  })()
  return sale.track(flow)
}
