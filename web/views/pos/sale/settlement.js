// The settlement a sale has open: the sale holds it from the dialog shown to
// gone, so the close rules, the busy check and a wallet charge resumed after
// a restart ask the sale that opened it.
export function createSettlementOwner() {
  let current = null
  return {
    shown(settle) {
      current = settle
    },
    gone(settle) {
      if (current === settle) current = null
    },
    // the settlement on screen, or null
    open: () => current,
    // Until the save's reply is in, nobody knows whether the sale has to be
    // reset or kept.
    saving: () => !!current?.state.saving,
    // A wallet payment for the settlement named `key`: false when that one
    // is not on screen or takes no more lines.
    book: (key, line) => !!current && current.settleKey === key && current.book(line) !== false
  }
}

// User closes of the settlement dialog (close icon, Esc), run by the cashier
// screen on its own header, which mirrors the working form. A saved sale
// starts afresh; money already taken is only dropped after a confirmation;
// otherwise the sale stays as it is, with the header changes made in the
// dialog; while the save is outstanding the dialog stays open. `confirm`
// resolves when the cashier agrees and rejects otherwise.
export function closeRules(header, { settlement, reset, confirm, done }) {
  if (settlement.saving()) return Promise.resolve()
  if (Number(header.id) > 0) {
    reset()
    done()
    return Promise.resolve()
  }
  if (Number(header.money) > 0) {
    return confirm('存在收款情况，关闭后该单据将作废，确定关闭吗？').then(
      () => {
        // a wallet payment may have started the save while the box was open
        if (settlement.saving()) return
        reset()
        done()
      },
      () => {}
    )
  }
  done()
  return Promise.resolve()
}
