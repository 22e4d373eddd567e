// User closes of the settlement dialog (close icon, Esc). A saved sale starts
// afresh; money already taken is only dropped after a confirmation; otherwise
// the sale stays as it is, with the header changes made in the dialog.
// `confirm` resolves when the cashier agrees and rejects otherwise.

// The open settlement dialog tells here whether its save is outstanding: until
// the reply is in, nobody knows whether the sale has to be reset or kept, so
// the dialog stays open.
export const settling = { busy: () => false }

export function settleClose(header, { reset, confirm, done }) {
  if (settling.busy()) return Promise.resolve()
  if (Number(header.id) > 0) {
    reset()
    done()
    return Promise.resolve()
  }
  if (Number(header.money) > 0) {
    return confirm('存在收款情况，关闭后该单据将作废，确定关闭吗？').then(
      () => {
        // a wallet payment may have started the save while the box was open
        if (settling.busy()) return
        reset()
        done()
      },
      () => {}
    )
  }
  done()
  return Promise.resolve()
}
