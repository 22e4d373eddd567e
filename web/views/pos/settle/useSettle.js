// The settlement dialog's wiring: the plain settlement module with the
// terminal's services, the bus events while the dialog is shown, and the two
// scan-to-pay dialogs.
import { onBeforeUnmount, onMounted, reactive, ref, watch } from 'vue'
import { math } from '@/core/math.js'
import { bus } from '@/core/bus.js'
import { confirm, tell } from '@/core/feedback.js'
import { useAppStore } from '@/core/store.js'
import { person, retail } from '@/core/endpoints.js'
import { printReceipt } from '@/print/receipt.js'
import { createSettle } from '@/views/pos/sale/settle.js'
import { settlement } from './display.js'

const ask = (text, { ok, cancel, type }) =>
  confirm(text, { ok, cancel, type }).then(
    () => true,
    () => false
  )

export function useSettle(props, focus) {
  const store = useAppStore()
  const wallets = { wechat: ref(null), alipay: ref(null) }
  let shown = false

  const settle = createSettle(
    {
      math,
      sys: () => store.sys,
      user: () => store.user,
      receipt: () => store.receipt,
      api: {
        save: (body) => retail.save(body, { layer: true }),
        examine: (body) => retail.examine(body, { layer: true }),
        persons: (params) => person.record(params)
      },
      confirm: ask,
      tell,
      print: (id) => printReceipt(id),
      scanPay: (type) => wallets[type].value?.open(),
      scanning: () => !!(wallets.wechat.value?.showing || wallets.alipay.value?.showing),
      // a reply that arrives after the dialog has gone must not reach the next sale
      change: (payload) => shown && props.change(payload),
      keep: (entry) => props.journal.keep?.(entry),
      finished: () => props.journal.finished?.(),
      wrap: reactive
    },
    { customer: props.customer, form: props.form, info: props.info, key: props.settleKey, resume: props.resume }
  )
  const state = settle.state

  // fields without a rule of their own reach the cashier screen as typed
  watch(() => [state.form.person, state.form.field, state.form.data], () => settle.mirror(), { deep: true })

  const onSettle = () => settle.settle()
  const onReceipt = () => settle.receipt()

  onMounted(() => {
    shown = true
    // the sale holds it for the close rules and a wallet charge resumed
    // after a restart
    props.owner?.shown(settle)
    // the cashier, the date and the person set on opening belong to the sale too
    settle.mirror()
    bus.on('settle', onSettle)
    bus.on('receipt', onReceipt)
    settle.resume()
    focus()
    // a wallet payment that was being asked about when the terminal died is
    // the pending payment again, on its own tab
    for (const charge of props.charges ?? []) {
      if (state.screen.tabs.some((tab) => tab.type === charge.type)) state.screen.method = charge.type
      wallets[charge.type]?.value?.resume(charge)
    }
  })
  // what the customer display shows of it: the cash handed over is the
  // booked amount and the change
  watch(
    () => ({
      due: state.form.actual,
      paid: math.evaluate(`${Number(state.form.money) || 0}+${Number(state.change) || 0}`).toString(),
      change: state.change,
      wallet: wallets.wechat.value?.showing ? 'wechat' : wallets.alipay.value?.showing ? 'alipay' : '',
      done: state.done
    }),
    (now) => Object.assign(settlement, { open: true }, now),
    { immediate: true }
  )

  onBeforeUnmount(() => {
    settlement.open = false
    settlement.done = false
    shown = false
    props.owner?.gone(settle)
    bus.off('settle', onSettle)
    bus.off('receipt', onReceipt)
  })
  settle.loadPersons()

  // what the scan-to-pay dialogs are given
  const wallet = {
    amount: () => state.screen.tendered,
    book: (line) => settle.book(line),
    alive: () => shown,
    trail: props.journal.trail,
    sale: () => props.settleKey,
    keep: () => settle.keep()
  }

  function finish() {
    bus.emit('reset', false)
    props.close()
  }

  return { settle, state, wallets, wallet, finish }
}
