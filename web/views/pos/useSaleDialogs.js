// The three dialogs the cashier screen opens: the row editor, the customer
// lookup and the settlement. Whether the customer lookup and the settlement
// are open is held here (the dialogs keep their element ids "customer" and
// "settle"); a flag drops once its dialog has finished closing.
import { ref } from 'vue'
import { fun } from '@/core/fun.js'
import { vnode } from '@/core/vnode.js'
import { confirm, say } from '@/core/feedback.js'
import RowEditor from './editor/index.vue'
import CustomerLookup from './customer/index.vue'
import Settle from './settle/index.vue'
import { settleClose } from './settle-close.js'

// `afterLookups(action)` delays an action until the sale's lookups are back.
export function useSaleDialogs(sale, afterLookups = (action) => action) {
  const state = sale.state
  const customerOpen = ref(false)
  const settleOpen = ref(false)

  // Renders `view` in a dialog; `props(close)` are the view's properties.
  function open(options, view, props, flag) {
    const renderer = vnode()
    if (flag) flag.value = true
    const onClosed = flag ? () => { flag.value = false } : undefined
    renderer.dialog({ ...options, onClosed }, view, props(() => renderer.close())).render()
  }

  function openEditor(row) {
    const footer = fun.ustr()
    open({ title: '商品详情', width: 540, closeOnClickModal: false, slot: { footer: { class: footer } } }, RowEditor, (close) => ({
      doc: state.header,
      form: row,
      handle: (copy) => sale.applyEdit(row, copy),
      close,
      to: '.' + footer
    }))
  }

  // F4: detaches an attached customer, else looks one up.
  function customerAction() {
    if (state.header.customer !== '') return sale.detach()
    if (customerOpen.value) return
    // The dialog takes the focus itself while it opens; the box gets it back
    // once the opening is over.
    const shown = ref(false)
    const onOpened = () => { shown.value = true }
    open({ title: '客户', width: 420, id: 'customer', closeOnClickModal: true, onOpened }, CustomerLookup, (close) => ({
      handle: afterLookups((record) => sale.attach(record)),
      close,
      shown
    }), customerOpen)
  }

  const settleRules = (done) => settleClose(state.header, { reset: () => sale.reset(), done, confirm })

  function openSettle() {
    if (settleOpen.value) return
    const result = sale.check()
    if (!result.ok) return say('warning', result.message)
    open({ title: '结算详情', width: 760, id: 'settle', closeOnClickModal: false, beforeClose: settleRules }, Settle, (close) => ({
      customer: state.customer,
      form: state.header,
      info: result.info,
      change: (payload) => sale.mirror(payload),
      close
    }), settleOpen)
  }

  return { customerOpen, settleOpen, openEditor, customerAction, openSettle }
}
