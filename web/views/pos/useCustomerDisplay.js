// The cashier screen's side of the customer display: the sale, the
// settlement and the wallet wait as one snapshot at most once a frame. The
// settlement dialog reports into `settlement` (settle/display.js).
import { onBeforeUnmount, ref, watch, watchEffect } from 'vue'
import { THANKS_MS, createDisplayFeed, displaySnapshot, lastChanged } from '@/core/display.js'
import { settlement } from '@/views/pos/settle/display.js'

// deps: invoke (host commands), say (feedback), shop (() => text), host (() => bool)
export function useCustomerDisplay(sale, deps) {
  if (!deps.host()) return
  const feed = createDisplayFeed({
    send: (snapshot) => deps.invoke('display.show', { snapshot }),
    refused: (reason) => deps.say('warning', `客显屏无法显示：${reason}`)
  })
  const last = ref(-1)
  const thanks = ref(false)
  let timer = 0
  let before = []

  watch(
    () => sale.state.rows.map((row) => ({ uuid: row.uuid, nums: row.nums, tpt: row.tpt })),
    (rows) => {
      last.value = lastChanged(before, rows)
      before = rows
      // the next customer's first scan ends the thanks
      if (rows.length && !settlement.open) thanks.value = false
    }
  )
  watch(
    () => settlement.done,
    (done) => {
      if (!done) return
      thanks.value = true
      clearTimeout(timer)
      timer = setTimeout(() => (thanks.value = false), THANKS_MS)
    }
  )
  const stop = watchEffect(() =>
    feed.push(
      displaySnapshot({
        shop: deps.shop(),
        sale: { rows: sale.state.rows, total: sale.state.header.total },
        last: last.value,
        settle: settlement.open || thanks.value ? { ...settlement } : null,
        thanks: thanks.value
      })
    )
  )
  onBeforeUnmount(() => {
    stop()
    clearTimeout(timer)
    // away from the cashier screen: the welcome
    feed.push(displaySnapshot({ shop: deps.shop() }))
  })
}
