// The connection strip of the console: tells the cashier what the terminal is
// waiting for when the back-office is slow or cannot be reached. ApiClient
// reports each request's start and outcome here; the strip is empty while
// answers come in time. It is part of the frame, never a transient message:
// a failure without an HTTP answer still shows no message of its own.
export const SLOW_MS = 2000
export const PROBE_MS = 5000
export const SLOW_TEXT = '服务器响应缓慢…'
export const DOWN_TEXT = '无法连接服务器'
export const BACK_TEXT = '已重新连接服务器'

const pad = (n) => String(n).padStart(2, '0')
export const clock = (date) => `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`

// The strip's text for a state: unreachable wins over slow.
export function stripText(state) {
  if (state.down) return state.last ? `${DOWN_TEXT}（最后一次成功 ${state.last}）` : DOWN_TEXT
  return state.late > 0 ? SLOW_TEXT : ''
}

/**
 * deps:
 *   probe   () => Promise of one cheap request, sent every PROBE_MS while
 *           the server cannot be reached (its outcome comes back here too)
 *   say     (type, text) => void, for the one message after reconnecting
 *   now     () => Date, optional
 *   timers  { setTimeout, clearTimeout, setInterval, clearInterval }, optional
 *   wrap    optional, makes the state reactive
 */
export function createConnection(deps = {}) {
  const timers = deps.timers || globalThis
  const now = deps.now || (() => new Date())
  const wrap = deps.wrap || ((value) => value)
  // late: requests the cashier waits for that have had no answer for SLOW_MS
  const state = wrap({ late: 0, down: false, last: null })
  let probing = null
  let probeOut = false
  let outstanding = 0  // requests without an outcome yet, the probe's included
  // the strip is part of the console: outside it (the sign-in screen) nobody
  // sees it, so nothing is checked and nothing is said
  let shown = false

  function startProbe() {
    if (probing || !deps.probe || !shown) return
    probing = timers.setInterval(() => {
      if (probeOut) return
      probeOut = true
      Promise.resolve()
        .then(() => deps.probe())
        .catch(() => {})
        .finally(() => { probeOut = false })
    }, PROBE_MS)
  }

  function stopProbe() {
    if (probing) timers.clearInterval(probing)
    probing = null
  }

  // A request goes out. `watched` requests count towards "slow"; the probe
  // does not (the strip already says the server is gone).
  function begin({ watched = true } = {}) {
    const ticket = { late: false, timer: null, open: true }
    outstanding++
    if (watched) {
      ticket.timer = timers.setTimeout(() => {
        ticket.timer = null
        if (!ticket.open) return
        ticket.late = true
        state.late++
      }, SLOW_MS)
    }
    return ticket
  }

  function close(ticket) {
    if (!ticket || !ticket.open) return false
    ticket.open = false
    outstanding--
    if (ticket.timer) timers.clearTimeout(ticket.timer)
    if (ticket.late) state.late--
    return true
  }

  // Any HTTP answer, a refusal or an error status included: the server is there.
  function answered(ticket) {
    close(ticket)
    state.last = clock(now())
    if (state.down) {
      state.down = false
      stopProbe()
      if (shown) deps.say?.('success', BACK_TEXT)
    }
  }

  // No HTTP answer: refused, reset, timed out, name not found, CORS.
  function failed(ticket) {
    close(ticket)
    state.down = true
    startProbe()
  }

  // Given up by the terminal itself: says nothing about the server.
  const ended = (ticket) => close(ticket)

  // The console frame shows the strip while it lives.
  function show(on) {
    shown = on
    if (on && state.down) startProbe()
    else if (!on) stopProbe()
  }

  return { state, begin, answered, failed, ended, show, text: () => stripText(state), outstanding: () => outstanding }
}
