// Receipt printing is not wired yet: nothing is printed and the answer is false.
export async function printReceipt(id) {
  return false
}
