// The sign-out kept in the journal: a terminal killed right after 退出 (the
// token's removal not yet on disk) does not sign in by itself again.
import { describe, it, expect } from 'vitest'
import { createSignOut } from '@/core/signout.js'
import { memoryJournal } from '@/tests/pos/fixtures.js'

// local storage as the engine leaves it on disk: a removal may be lost
function storedToken(value) {
  const token = { value, read: () => token.value ?? '', drop: () => { token.value = null } }
  return token
}
const digest = (text) => `#${text}`

describe('a sign-out the next start honours', () => {
  it.each([
    // what the disk holds after the restart → automatic sign-in?
    ['the token signed out, its removal lost', 'T1', 'T1', false],
    ['a new token after a later sign-in', 'T1', 'T2', true],
    ['no sign-out before', null, 'T1', true],
    ['no token at all', 'T1', '', false]
  ])('%s', async (_, ended, kept, resumes) => {
    const journal = memoryJournal()
    if (ended) await createSignOut({ journal, token: storedToken(ended), digest }).signOut()
    const token = storedToken(kept)
    expect(await createSignOut({ journal, token, digest }).mayResume()).toBe(resumes)
    // a refused token goes again
    expect(token.value).toBe(resumes || kept === '' ? kept : null)
  })

  it.each([
    ['kept for the server', 'terminal', false],
    ['kept by an earlier version in the cashier\'s folder', 'cashier', false],
    ['kept for the server, no cashier known', 'terminal', false, null],
    ['a record of another token in either', 'other', true]
  ])('a sign-out %s', async (_, where, resumes, cashierKnown = true) => {
    const terminal = memoryJournal()
    const cashier = memoryJournal()
    if (where === 'terminal') await createSignOut({ journal: terminal, token: storedToken('T1'), digest }).signOut()
    if (where === 'cashier') await createSignOut({ journal: cashier, token: storedToken('T1'), digest }).signOut()
    if (where === 'other') {
      await createSignOut({ journal: terminal, token: storedToken('T0'), digest }).signOut()
      await createSignOut({ journal: cashier, token: storedToken('T0'), digest }).signOut()
    }
    const token = storedToken('T1')
    const session = createSignOut({ journal: terminal, token, digest, cashier: cashierKnown === null ? null : cashier })
    expect(await session.mayResume()).toBe(resumes)
    expect(token.value).toBe(resumes ? 'T1' : null)
  })

  it('keeps the digest, never the token, and is on disk before the token goes', async () => {
    const journal = memoryJournal()
    const token = storedToken('T1')
    const order = []
    const write = journal.write
    journal.write = async (name, value) => { await write(name, value); order.push(`write ${name}`) }
    token.drop = () => order.push('drop')
    await createSignOut({ journal, token, digest }).signOut()
    expect(order).toEqual(['write signout', 'drop'])
    expect(journal.get('signout')).toEqual({ token: '#T1' })
  })

  it('a failed journal write does not hold the sign-out back', async () => {
    const token = storedToken('T1')
    const journal = { ...memoryJournal(), write: async () => false }
    await createSignOut({ journal, token, digest }).signOut()
    expect(token.value).toBe(null)
  })
})
