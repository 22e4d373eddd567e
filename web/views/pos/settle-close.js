// User closes of the settlement dialog (close icon, Esc). A saved sale starts
// afresh; money already taken is only dropped after a confirmation; otherwise
// the sale stays as it is, with the header changes made in the dialog.
// `confirm` resolves when the cashier agrees and rejects otherwise.
export function settleClose(header, { reset, confirm, done }) {
  if (Number(header.id) > 0) {
    reset()
    done()
    return Promise.resolve()
  }
  if (Number(header.money) > 0) {
    return confirm('存在收款情况，关闭后该单据将作废，确定关闭吗？').then(
      () => {
        reset()
        done()
      },
      () => {}
    )
  }
  done()
  return Promise.resolve()
}
