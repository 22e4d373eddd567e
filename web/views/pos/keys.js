// Function keys of the cashier screen. While the settlement dialog is open it
// takes F5 and F8 through the bus and every other key does nothing.
export const FUNCTION_KEYS = ['F1', 'F2', 'F4', 'F5', 'F8', 'F9', 'F10', 'F12']

const PLAIN = { F1: 'scan', F2: 'search', F4: 'customer', F5: 'settle', F9: 'hold', F10: 'takeUp', F12: 'reset' }
const SETTLING = { F5: 'emitSettle', F8: 'emitReceipt' }

export function keyAction(key, settling) {
  return (settling ? SETTLING[key] : PLAIN[key]) ?? null
}
