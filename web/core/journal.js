// The terminal's durable journal, kept by the host per server and user: the
// sale on screen, the held sales, the settlement's money trail and payments
// nobody has booked yet. A write resolves once the value is on disk, so a
// crash, a kill or a power cut brings back what was written. In a plain
// browser there is no host and nothing is kept. Each entry has one module that
// names it: "sale", "held" and "settle" views/pos/recovery/entries.js, "wallet"
// and "orphans" views/pos/recovery/trail.js.
import { reactive } from 'vue'
import { invoke as hostInvoke } from './host.js'
import { say as sayDefault } from './feedback.js'
import { useAppStore } from './store.js'

export const CORRUPT_TEXT = '本地恢复记录已损坏，已忽略'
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

// the console's strip while writes fail
export const UNKEPT_TEXT = '本地恢复记录无法写入'

// What the host takes as one value (UTF-8 bytes of the JSON text).
export const LIMIT_BYTES = 4 * 1024 * 1024
// Longer strings are cut in the journal's copy of an entry over the limit.
export const CUT_CHARS = 1024

const utf8 = new TextEncoder()
const fits = (text) => text.length * 3 <= LIMIT_BYTES || utf8.encode(text).length <= LIMIT_BYTES

// A string cut to CUT_CHARS without splitting a surrogate pair.
function cut(text) {
  const end = /[\ud800-\udbff]/.test(text[CUT_CHARS - 1]) ? CUT_CHARS - 1 : CUT_CHARS
  return text.slice(0, end)
}

// The JSON text of an entry. One too big for the host (a back-office answer
// with a huge goods name) keeps everything but the tail of its long texts:
// the screen keeps them whole, a restart brings the rest back. An entry that
// is still too big is sent as it is and refused, so the strip tells it.
export function entryText(value) {
  const text = JSON.stringify(value)
  if (text === undefined || fits(text)) return text
  return JSON.stringify(value, (_, item) => (typeof item === 'string' && item.length > CUT_CHARS ? cut(item) : item))
}

// The strip's text: empty while writes succeed (or nothing is kept at all).
export const stripText = (state) => (state.failing ? UNKEPT_TEXT : '')

const unavailable = (error) => /not available/.test(String(error?.message ?? error))

/**
 * deps:
 *   invoke  (key, args) => Promise, the host bridge
 *   scope   () => { server, user } of the signed-in cashier, or null
 *   say     (type, text) => void; a corrupt entry is told once per run
 *   wrap    optional, makes `state` reactive
 * state.failing is the reason of the last write when it failed, '' once one
 * succeeds again.
 */
// state: another journal's, so that one strip tells the failures of both
export function createJournal({ invoke, scope, say, wrap = (value) => value, state = wrap({ failing: '' }) }) {
  const told = new Set()
  let writing = 0  // writes and removals the host has not answered yet
  const track = (promise) => {
    writing++
    const done = () => { writing-- }
    promise.then(done, done)
    return promise
  }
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
      if (!unavailable(error)) once('warning', `${READ_FAILED_TEXT}：${error?.message ?? error}`)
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

  // Resolves { kept, reason } once the host has answered: kept once durable;
  // a reason when the write failed. Without a host or a cashier nothing is
  // kept and nothing has failed.
  function keep(name, value) {
    const args = where(name)
    if (!args) return Promise.resolve({ kept: false, reason: '' })
    let text
    try {
      text = entryText(value)
    } catch (error) {
      // a value JSON cannot take (a cycle): as much a failure as a full disk
      state.failing = String(error?.message ?? error)
      return Promise.resolve({ kept: false, reason: state.failing })
    }
    return track(invoke('journal.write', { ...args, value: text })).then(
      () => {
        state.failing = ''
        return { kept: true, reason: '' }
      },
      (error) => {
        if (unavailable(error)) return { kept: false, reason: '' }
        state.failing = String(error?.message ?? error) || 'unknown'
        return { kept: false, reason: state.failing }
      }
    )
  }

  // Resolves true once durable; a failure shows in the strip and otherwise
  // the screen goes on with what it has in memory.
  const write = (name, value) => keep(name, value).then((outcome) => outcome.kept)

  function remove(name) {
    const args = where(name)
    if (!args) return Promise.resolve(false)
    return track(invoke('journal.remove', args)).then(() => true, () => false)
  }

  return { state, read, write, keep, remove, busy: () => writing > 0 }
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
  say: sayDefault,
  wrap: reactive
})

// What the terminal keeps for a server whoever signs in (the sign-out): it
// is found before the cashier is known. No cashier of the back-office has
// this id (theirs are numbers).
export const TERMINAL_USER = '-terminal'
export const terminalJournal = createJournal({
  invoke: hostInvoke,
  scope: () => {
    const store = useAppStore()
    return store.url ? { server: store.url, user: TERMINAL_USER } : null
  },
  say: sayDefault,
  state: journal.state
})

export default journal
