// The three things the web content asks of the host. In a plain browser the
// host objects are missing and the helpers degrade: nothing to invoke, no
// platform, and exit does nothing.
export function invoke(key, args = {}, options) {
  const internals = window.__HOST_INTERNALS__
  if (!internals?.invoke) return Promise.reject(new Error(`host command ${key} is not available`))
  return internals.invoke(key, args, options)
}

export async function exit(code = 0) {
  if (!window.__HOST_INTERNALS__?.invoke) return
  // A refused exit leaves the program open; there is nothing to tell the user.
  await invoke('process.exit', { code }).catch(() => {})
}

// The page takes keys now, on 'cashier' or 'sign-in': keys the host held while
// a new web process loaded this page go to it (or are reported as not taken).
export function ready(screen) {
  if (!window.__HOST_INTERNALS__?.invoke) return
  invoke('view.ready', { screen }).catch(() => {})
}

// The kind of field that has the focus ('scan' or 'text', core/fields.js):
// the host keeps the input method away from the scan box. Without the host
// the browser's input method works everywhere, as it always did.
export function fieldFocused(field) {
  if (!window.__HOST_INTERNALS__?.invoke) return
  invoke('view.input', { field }).catch(() => {})
}

// Whether nobody waits for the page, and the screen a renewed page restores
// (core/renewal.js).
export function tellState(quiet, screen) {
  if (!window.__HOST_INTERNALS__?.invoke) return
  invoke('view.state', { quiet, screen }).catch(() => {})
}

export function platform() {
  return window.__HOST_OS_INFO__?.platform ?? ''
}

export default { invoke, exit, ready, fieldFocused, tellState, platform }
