// The three dialogs the cashier screen opens: the row editor, the customer
// lookup and the settlement. Whether the customer lookup and the settlement
// are open is held here (the dialogs keep their element ids "customer" and
// "settle"); a flag drops once its dialog has finished closing.
import { ref } from 'vue'
import { fun } from '@/core/fun.js'
import { vnode } from '@/core/vnode.js'
import { confirm, say } from '@/core/feedback.js'
import RowEditor from '@/views/pos/editor/RowEditor.vue'
import CustomerLookup from '@/views/pos/customer/CustomerLookup.vue'
import SettleDialog from '@/views/pos/settle/SettleDialog.vue'
import { closeRules } from '@/views/pos/sale/settlement.js'

// `afterLookups(action)` delays an action until the sale's lookups are back;
// `settleJournal` is what the settlement writes to the journal, with the
// wallet trail (recovery/useRecovery.js).
export function useSaleDialogs(sale, afterLookups = (action) => action, settleJournal = {}) {
  const state = sale.state
  const customerOpen = ref(false)
  const settleOpen = ref(false)

  // Renders `view` in a dialog; `props(close)` are the view's properties.
  function open(options, view, props, flag, closed) {
    const renderer = vnode()
    if (flag) flag.value = true
    const onClosed = flag ? () => { flag.value = false; closed?.() } : undefined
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

  // Voiding a sale drops its payment lines; a wallet line is money the
  // customer has paid, so it stays in the journal until the cashier has
  // settled it with the back-office. The voided settlement and sale leave the
  // journal once the orphans are in it, not after the dialog's closing
  // animation: a crash in between would bring the payment back twice.
  function voidSale() {
    const orphans = []
    if (!(Number(state.header.id) > 0)) {
      for (const line of state.header.accounts ?? []) {
        if (line.type !== 'wechat' && line.type !== 'alipay') continue
        orphans.push(settleJournal.trail.orphan({ service: line.type === 'wechat' ? '微信支付' : '支付宝', type: line.type, money: line.money, number: line.number, why: '单据已作废' }))
      }
    }
    sale.reset()
    Promise.all(orphans).then(() => {
      settleJournal.flush?.()
      settleJournal.closed?.()
    }, () => {})
  }

  const settleRules = (done) => closeRules(state.header, { settlement: sale.settlement, reset: voidSale, done, confirm })

  // F5; `resume` is a settlement the journal brought back after a restart,
  // opened on its own working header, rows and customer, with the wallet
  // charges it was asking about (`charges`).
  function openSettle({ resume, charges = [] } = {}) {
    if (settleOpen.value) return
    let info = resume?.info
    if (!resume) {
      const result = sale.validateSaveRows()
      if (!result.ok) return say('warning', result.message)
      info = result.info
      settleJournal.flush?.()
    }
    open({ title: '结算详情', width: 760, id: 'settle', closeOnClickModal: false, beforeClose: settleRules }, SettleDialog, (close) => ({
      customer: resume?.customer ?? state.customer,
      form: resume?.form ?? state.header,
      info,
      change: (payload) => sale.mirror(payload),
      close,
      settleKey: resume?.key ?? fun.uuid(),
      resume: resume?.save ?? null,
      charges,
      journal: settleJournal,
      owner: sale.settlement
    }), settleOpen, () => settleJournal.closed?.())
  }

  return { customerOpen, settleOpen, openEditor, customerAction, openSettle }
}
