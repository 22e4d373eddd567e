// The web process renewals of a running test host, read from its log
// (stderr): when a preparation began and why, the web process of each view,
// when the prepared view was ready, each swap and each drop, with the time
// GLib stamped on the line (ms since the epoch). Also the engine words of the
// benchmarks (RENEW= in the environment: the budget in MB above the memory at
// the first cashier screen, 150 by default, 0 never) and a cashier's pause
// long enough for the host's quiet moment.
import { readFileSync } from 'node:fs'
import { setTimeout as sleep } from 'node:timers/promises'

const PATTERNS = [
  ['force', /^renewing the web process of the terminal by ending it \((.*)\)/, (m) => ({ reason: m[1] })],
  ['prepare', /^renewing the web process of the terminal: (.*)$/, (m) => ({ reason: m[1] })],
  ['view', /^the (shown|prepared) view's web process is (\d+)/, (m) => ({ view: m[1], pid: Number(m[2]) })],
  ['ready', /^the prepared view shows the (.*) after ([\d.]+) s/, (m) => ({ screen: m[1], seconds: Number(m[2]) })],
  ['swap', /^renewed the web process of the terminal ([\d.]+) s after it began \(web process (\d+) -> (\d+)\)/,
    (m) => ({ seconds: Number(m[1]), old: Number(m[2]), pid: Number(m[3]) })],
  ['drop', /^dropped the prepared view: (.*)$/, (m) => ({ reason: m[1] })],
]

// GLib stamps local wall-clock time to the millisecond, without the date.
function stamped(h, m, s, ms) {
  const d = new Date()
  d.setHours(Number(h), Number(m), Number(s), Number(ms))
  const at = d.getTime()
  return at > Date.now() + 3600000 ? at - 86400000 : at
}

export function renewalLog(stderr) {
  const events = []
  for (const line of stderr.split('\n')) {
    const stamp = /(\d\d):(\d\d):(\d\d)\.(\d{3}): (.*)$/.exec(line)
    if (!stamp) continue
    for (const [kind, pattern, fields] of PATTERNS) {
      const m = pattern.exec(stamp[5])
      if (m) { events.push({ kind, at: stamped(...stamp.slice(1, 5)), ...fields(m) }); break }
    }
  }
  return events
}

export const swaps = (host) => renewalLog(host.stderr).filter((e) => e.kind === 'swap')

// The web process of the view in the window: the last swapped in, else the
// first view's; undefined while the log has not named it.
export function mainWebProcess(host) {
  const named = renewalLog(host.stderr).filter((e) => e.kind === 'swap' || (e.kind === 'view' && e.view === 'shown'))
  return named.at(-1)?.pid
}

// The budget the host named when it last renewed for memory, in MB.
export function budgetOf(host) {
  const due = renewalLog(host.stderr).filter((e) => e.kind === 'prepare').map((e) => /budget of (\d+) MB/.exec(e.reason)).filter(Boolean)
  return due.length ? Number(due.at(-1)[1]) : undefined
}

// Private memory as the host counts it for the budget (clean and dirty, from
// smaps_rollup), in MB.
export function hostPrivate(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0)
    return (kb('Private_Clean') + kb('Private_Dirty')) / 1024
  } catch { return NaN }
}

const RENEW = process.env.RENEW ?? '150'
if (!/^\d+$/.test(RENEW)) throw new Error(`RENEW must be a whole number of MB (0: never), not ${RENEW}`)
const WORDS = `${process.env.ORVELIN_ENGINE ?? ''} renew=${RENEW}`.trim()
const QUIET = Number(/(?:^|\s)renew-quiet=(\d+)/.exec(WORDS)?.[1] ?? 5)

export const renewal = {
  budget: Number(RENEW),
  words: WORDS,
  // a pause that gives the host its quiet moment: no key for the quiet
  // seconds and one more for its next look
  pauseSeconds: QUIET + 1,
  describe: () => RENEW === '0' ? 'no renewal (renew=0)' : `renewal budget ${RENEW} MB above the first cashier screen's memory`,
}

// The cashier pauses: renewal.pauseSeconds, then as long as a preparation
// begun in the pause is under way (a cashier's pause between customers is
// often longer than one). Opens a new WebDriver session when a view was
// swapped in meanwhile (the old one went with its web process) and resolves
// with the swaps of the pause.
export async function quietPause(host) {
  const before = swaps(host).length
  const began = Date.now()
  await sleep(renewal.pauseSeconds * 1000)
  // after a swap or a drop the host may begin again at its next look
  for (const end = Date.now() + 60000; Date.now() < end;) {
    const last = renewalLog(host.stderr).filter((e) => ['prepare', 'swap', 'drop', 'force'].includes(e.kind)).at(-1)
    if (last?.kind !== 'prepare' && (!last || last.at < began || Date.now() - last.at > 1500)) break
    await sleep(100)
  }
  const now = swaps(host)
  if (now.length > before) await host.newSession()
  return now.slice(before)
}

// CPU time a process has used (user and system), in ms.
const TICK = 100
export function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return (Number(fields[11]) + Number(fields[12])) * 1000 / TICK
  } catch { return NaN }
}
