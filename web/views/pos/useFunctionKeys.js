// The cashier's function keys: what each of the eight does, and the window
// listener that runs them. While the settlement dialog is open it takes F5 and
// F8 through the bus and every other key does nothing.
import { onBeforeUnmount, onMounted } from 'vue'

export const FUNCTION_KEYS = ['F1', 'F2', 'F4', 'F5', 'F8', 'F9', 'F10', 'F12']

const PLAIN = { F1: 'scan', F2: 'search', F4: 'customer', F5: 'settle', F9: 'hold', F10: 'takeUp', F12: 'reset' }
const SETTLING = { F5: 'emitSettle', F8: 'emitReceipt' }

export function keyAction(key, settling) {
  return (settling ? SETTLING[key] : PLAIN[key]) ?? null
}

// `actions` holds one function per action name of the tables above; `settling`
// tells whether the settlement dialog is open; `inFront` whether the cashier
// route is the current one. The listener lives as long as the screen (it is
// kept alive behind other modules) but acts only while it is in front. The
// eight keys never reach the web view, so F5 cannot reload the page.
export function useFunctionKeys({ actions, settling, inFront }) {
  function onKey(event) {
    if (!FUNCTION_KEYS.includes(event.key)) return
    event.preventDefault()
    event.stopPropagation()
    if (!inFront()) return
    const action = keyAction(event.key, settling())
    if (action) actions[action]()
  }

  onMounted(() => window.addEventListener('keydown', onKey, true))
  onBeforeUnmount(() => window.removeEventListener('keydown', onKey, true))
}
