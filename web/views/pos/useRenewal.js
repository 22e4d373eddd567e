// The cashier screen's side of a renewal of its web process (core/renewal.js):
// once the screen has come back it tells the host, twice a second when it
// changes, whether nobody waits for it and which goods page it shows. A page
// started for a renewal gets that screen back before it takes keys.
import { onBeforeUnmount } from 'vue'
import { createStateReport, overlayOpen, renewal } from '@/core/renewal.js'

// screen(): the goods browser's; busy(): a scan, request or journal write of
// the sale still out; inFront(): the cashier route is the current one.
export function useRenewal({ screen, busy, inFront, send, doc = globalThis.document }) {
  const started = renewal()
  const report = createStateReport({
    probe: () => {
      const front = inFront()
      return { quiet: front && !busy() && !overlayOpen(doc), screen: front ? screen() : {} }
    },
    send
  })
  onBeforeUnmount(() => report.stop())
  // the screen a renewed page restores, or null
  return { kept: started?.screen ?? null, start: () => report.start() }
}
