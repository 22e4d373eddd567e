// The journal's gate before a save or a wallet charge: send, ask, or hold.
import { describe, it, expect } from 'vitest'
import { gate, verdict, reasonText, unkeptText } from '@/views/pos/recovery/gate.js'

const ON_DISK = { kept: true, reason: '' }
const NO_HOST = { kept: false, reason: '' }
const FULL = { kept: false, reason: 'No space left on device' }

describe('the gate', () => {
  it.each([
    ['nothing written', [], { go: 'send' }],
    ['on disk', [ON_DISK, ON_DISK], { go: 'send' }],
    ['no host', [NO_HOST], { go: 'send' }],
    ['a write of an older caller that answers nothing', [undefined, ON_DISK], { go: 'send' }],
    ['one of two failed', [ON_DISK, FULL], { go: 'ask', reason: 'No space left on device' }],
    ['two failed: the first reason', [{ kept: false, reason: 'Input/output error' }, FULL], { go: 'ask', reason: 'Input/output error' }]
  ])('%s → %o', (_, outcomes, decided) => {
    expect(verdict(outcomes)).toEqual(decided)
  })

  it.each([
    ['on disk: sent without a question', () => [Promise.resolve(ON_DISK)], null, [], true],
    ['a full disk, 继续: sent', () => [Promise.resolve(FULL)], true, [unkeptText('No space left on device')], true],
    ['a full disk, 取消: held', () => [Promise.resolve(FULL)], false, [unkeptText('No space left on device')], false],
    ['a write that threw: asked with its message', () => [Promise.reject(new Error('EIO'))], false, [unkeptText('EIO')], false]
  ])('%s', async (_, writes, answer, asked, sent) => {
    const seen = []
    const confirm = async (text, options) => {
      seen.push(text)
      expect(options).toMatchObject({ ok: '继续', cancel: '取消' })
      return answer
    }
    expect(await gate(writes(), confirm)).toBe(sent)
    expect(seen).toEqual(asked)
  })

  it('the question names the reason', () => {
    expect(unkeptText('journal entry settle could not be written: No space left on device'))
      .toBe('本地恢复记录无法写入（磁盘空间已满），断电或崩溃后将无法恢复本次收款。确定继续吗？')
  })
})

describe('the reason in the cashier\'s words', () => {
  it.each([
    ['journal entry settle could not be written: No space left on device', '磁盘空间已满'],
    ['journal entry wallet could not be written: Disk quota exceeded', '磁盘空间已满'],
    ['journal entry settle could not be written: Read-only file system', '磁盘为只读'],
    ['journal entry settle could not be written: Permission denied', '没有写入权限'],
    ['journal entry settle could not be written: its folder belongs to another user', '没有写入权限'],
    ['journal entry sale could not be written: Input/output error', '磁盘读写错误'],
    ['journal entry sale is larger than 4 MiB', '记录超过 4 MiB'],
    ['something else', 'something else']
  ])('%s', (reason, text) => {
    expect(reasonText(reason)).toBe(text)
  })
})
