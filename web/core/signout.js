// A sign-out that a power cut cannot undo. The engine writes local storage
// lazily: the token's removal may not be on disk when the terminal dies right
// after 退出, and the next start would sign in by itself. The journal is
// durable, so the sign-out first keeps there a digest of the token it ends;
// an automatic sign-in with that token is refused. A new sign-in brings a
// new token, so the record never has to be taken back. It is kept for the
// server, not in the cashier's folder: local storage may come back after a
// power cut with the token but without the cashier it belongs to.
import md5 from 'js-md5'
import { journal, terminalJournal } from './journal.js'
import { isRecord } from './shape.js'
import { dropToken, readToken } from './token.js'

// what the sign-out keeps
export const SHAPE = (value) => isRecord(value) && typeof value.token === 'string'

// deps:
//   journal  { read(name), write(name, value) } of the cashier (core/journal.js)
//   token    { read(), drop() } (core/token.js)
//   digest   (text) => text
//   cashier  the cashier's journal, where an earlier version kept the record
export function createSignOut({ journal, token, digest, cashier = null }) {
  // Resolves once the sign-out is durable (or the journal has said why not).
  async function signOut() {
    const ended = token.read()
    if (ended) await journal.write('signout', { token: digest(ended) })
    token.drop()
  }

  // Whether the kept token may sign in by itself; one that was signed out is
  // dropped again.
  async function mayResume() {
    const kept = token.read()
    if (!kept) return false
    const records = [await journal.read('signout', SHAPE), await cashier?.read('signout', SHAPE)]
    if (!records.some((record) => record?.token === digest(kept))) return true
    token.drop()
    return false
  }

  return { signOut, mayResume }
}

// The sign-out of the cashier on this terminal.
export const session = createSignOut({
  journal: terminalJournal,
  token: { read: readToken, drop: dropToken },
  digest: (text) => md5(text),
  cashier: journal
})
