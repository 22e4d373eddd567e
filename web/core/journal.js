// The terminal's durable journal, kept by the host per server and user: the
// sale on screen, the held sales, the settlement's money trail and payments
// nobody has booked yet. A write resolves once the value is on disk, so a
// crash, a kill or a power cut brings back what was written. In a plain
// browser there is no host and nothing is kept. Each entry has one module that
// names it: "sale", "held" and "settle" views/pos/sale/journal.js, "wallet"
// and "orphans" views/pos/settle/trail.js.
import { invoke as hostInvoke } from './host.js'
import { say as sayDefault } from './feedback.js'
import { useAppStore } from './store.js'

export const CORRUPT_TEXT = '本地恢复记录已损坏，已忽略'
export const WRITE_FAILED_TEXT = '本地恢复记录写入失败'
export const READ_FAILED_TEXT = '本地恢复记录读取失败'

// Far deeper than anything the terminal writes; a deeper value would overflow
// the stack of the code that copies it.
export const MAX_DEPTH = 64

// How deep the arrays and objects of JSON text nest, without parsing it.
export function depth(text) {
  let level = 0
  let most = 0
  let inString = false
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (inString) {
      if (c === 92) i++ // a backslash: the next character is escaped
      else if (c === 34) inString = false
    } else if (c === 34) inString = true
    else if (c === 91 || c === 123) most = Math.max(most, ++level)
    else if (c === 93 || c === 125) level--
  }
  return most
}

/**
 * deps:
 *   invoke  (key, args) => Promise, the host bridge
 *   scope   () => { server, user } of the signed-in cashier, or null
 *   say     (type, text) => void; each failure kind is told once per run
 */
export function createJournal({ invoke, scope, say }) {
  const told = new Set()
  const once = (type, text) => {
    if (told.has(text)) return
    told.add(text)
    say(type, text)
  }

  const where = (name) => {
    const who = scope()
    if (!who || who.server == null || who.user == null || who.user === '') return null
    return { server: String(who.server), user: String(who.user), name }
  }

  // The stored value, or null when there is none (or no host). An entry that
  // does not parse, nests too deep or fails `valid` (its shape) is moved aside
  // and told like a corrupt file: what the rest of the journal holds still
  // comes back.
  async function read(name, valid = () => true) {
    const args = where(name)
    if (!args) return null
    let result
    try {
      result = await invoke('journal.read', args)
    } catch (error) {
      const why = String(error?.message ?? error)
      if (!/not available/.test(why)) once('warning', `${READ_FAILED_TEXT}：${why}`)
      return null
    }
    if (result?.corrupt) once('warning', CORRUPT_TEXT)
    if (typeof result?.value !== 'string') return null
    let value
    try {
      value = depth(result.value) <= MAX_DEPTH ? JSON.parse(result.value) : undefined
    } catch {
      value = undefined
    }
    if (value !== undefined && valid(value)) return value
    once('warning', CORRUPT_TEXT)
    await invoke('journal.discard', args).catch(() => {})
    return null
  }

  // Resolves once durable; a failure is told once and otherwise swallowed:
  // the screen goes on with what it has in memory.
  function write(name, value) {
    const args = where(name)
    if (!args) return Promise.resolve(false)
    return invoke('journal.write', { ...args, value: JSON.stringify(value) }).then(
      () => true,
      (error) => {
        if (!/not available/.test(String(error?.message ?? error))) once('warning', `${WRITE_FAILED_TEXT}：${error?.message ?? error}`)
        return false
      }
    )
  }

  function remove(name) {
    const args = where(name)
    if (!args) return Promise.resolve(false)
    return invoke('journal.remove', args).then(() => true, () => false)
  }

  return { read, write, remove }
}

// At most one write of an entry per `ms`: a change schedules the latest value,
// flush() writes it at once, finish() only when a change waits. `value()` is
// read when the write goes out.
export function coalesce(write, value, ms, timers = globalThis) {
  let timer = null
  let last = -Infinity
  let written = Promise.resolve(true)
  const now = () => (timers.now ? timers.now() : Date.now())

  function flush() {
    if (timer) timers.clearTimeout(timer)
    timer = null
    last = now()
    written = write(value())
    return written
  }

  function changed() {
    if (timer) return
    const wait = Math.max(0, last + ms - now())
    timer = timers.setTimeout(flush, wait)
  }

  const cancel = () => {
    if (timer) timers.clearTimeout(timer)
    timer = null
  }

  // the change still waiting, written now; nothing when none waits
  const finish = () => (timer ? flush() : written)

  return { changed, flush, cancel, finish, written: () => written }
}

// The journal of the signed-in cashier on this terminal.
export const journal = createJournal({
  invoke: hostInvoke,
  scope: () => {
    const store = useAppStore()
    return store.user?.id == null ? null : { server: store.url, user: store.user.id }
  },
  say: sayDefault
})

export default journal
