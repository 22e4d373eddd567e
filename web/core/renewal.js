// The host renews the cashier screen's web process now and then (the engine
// keeps memory nothing on the page holds): it prepares a new page beneath the
// shown one, which signs in by itself and restores the same screen from the
// journal, and swaps it in while nobody waits for the terminal. This page
// tells the host when it is quiet and what screen it shows; a page started
// for a renewal restores that screen and says nothing on the way.

// The renewal this page was started for ({ screen }), or null.
export function renewal(win = globalThis.window) {
  const given = win?.__HOST_RENEWAL__
  if (!given) return null
  let screen = null
  try {
    screen = given.screen ? JSON.parse(given.screen) : null
  } catch {
    screen = null
  }
  return { screen: screen && typeof screen === 'object' ? screen : null }
}

// Something on screen the cashier is looking at or answering: a dialog, a
// message box, an open list, a picture, a toast.
const OPEN = '.el-overlay, .el-image-viewer__wrapper, .el-popper, .el-message'

export function overlayOpen(doc = globalThis.document) {
  for (const element of doc?.querySelectorAll?.(OPEN) ?? []) {
    if (element.getAttribute('aria-hidden') === 'true') continue
    if (element.getClientRects().length > 0) return true
  }
  return false
}

// Every `every` ms: probe() -> { quiet, screen } (screen: an object), sent
// through `send(quiet, screenText)` when it differs from what was sent last.
// A key or a press of the pointer in the page (`events`, the window) makes it
// busy at once and for `settle` ms: the host must not take a dialog that is
// opening for a quiet screen. stop() tells the host the page is no longer quiet.
export function createStateReport({ probe, send, timers = globalThis, events = globalThis.window, now = () => Date.now(), every = 500, settle = 1000 }) {
  let timer = null
  let last = null
  let inputAt = -Infinity

  function tell(quiet, screen) {
    const text = JSON.stringify(screen ?? {})
    const key = `${quiet}|${text}`
    if (key === last) return
    last = key
    send(quiet, text)
  }

  const check = () => {
    const { quiet, screen } = probe()
    tell(!!quiet && now() - inputAt >= settle, screen)
  }

  const onInput = () => {
    inputAt = now()
    check()
  }

  return {
    start() {
      if (timer) return
      events?.addEventListener('keydown', onInput, true)
      events?.addEventListener('pointerdown', onInput, true)
      check()
      timer = timers.setInterval(check, every)
    },
    stop() {
      if (timer) timers.clearInterval(timer)
      timer = null
      events?.removeEventListener('keydown', onInput, true)
      events?.removeEventListener('pointerdown', onInput, true)
      tell(false, {})
    }
  }
}
