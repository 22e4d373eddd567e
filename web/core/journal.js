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

  // The stored value, or null when there is none (or no host).
  async function read(name) {
    const args = where(name)
    if (!args) return null
    let result
    try {
      result = await invoke('journal.read', args)
    } catch {
      return null
    }
    if (result?.corrupt) once('warning', CORRUPT_TEXT)
    if (typeof result?.value !== 'string') return null
    try {
      return JSON.parse(result.value)
    } catch {
      once('warning', CORRUPT_TEXT)
      return null
    }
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

// One write of an entry in flight, the latest change queued behind it: a
// change on an idle writer goes out at once, changes during a write go out
// together as soon as it is back. So a change is on disk within about two
// writes' time, however fast they come. flush() writes the value as it is
// now (at once, or right after the write in flight); finish() resolves once
// what is waiting or on its way is on disk; cancel() drops the queued change.
// `value()` is read when the write goes out.
export function coalesce(write, value) {
  let going = null
  let queued = null
  let written = Promise.resolve(true)

  function send() {
    const out = new Promise((resolve) => resolve(write(value()))).catch(() => false)
    going = out
    written = out
    out.then(() => {
      going = null
      if (!queued) return
      const next = queued
      queued = null
      next.resolve(send())
    })
    return out
  }

  function changed() {
    if (!going) return send()
    if (!queued) {
      let resolve
      const promise = new Promise((r) => { resolve = r })
      queued = { promise, resolve }
      written = promise
    }
    return queued.promise
  }

  function cancel() {
    if (!queued) return
    queued.resolve(false)
    queued = null
    written = going ?? Promise.resolve(true)
  }

  return { changed, flush: changed, cancel, finish: () => written, written: () => written }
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
