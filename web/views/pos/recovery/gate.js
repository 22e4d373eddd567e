// A request that depends on what was just written to the journal (a save, a
// wallet charge) goes out once that is on disk. When the write failed, a
// crash from here on would lose the money's trace, so the cashier decides.

// The host says why in the system's words; the cashier reads the usual ones
// in Chinese, anything else as it came.
const REASONS = [
  [/No space left on device|Disk quota exceeded/, '磁盘空间已满'],
  [/Read-only file system/, '磁盘为只读'],
  [/Permission denied|Operation not permitted|belongs to another user/, '没有写入权限'],
  [/Input\/output error/, '磁盘读写错误'],
  [/larger than 4 MiB/, '记录超过 4 MiB']
]
export const reasonText = (reason) => REASONS.find(([pattern]) => pattern.test(reason))?.[1] ?? reason

export const unkeptText = (reason) =>
  `本地恢复记录无法写入（${reasonText(reason)}），断电或崩溃后将无法恢复本次收款。确定继续吗？`

// outcomes: the { kept, reason } of each write the request depends on (a
// reason only when it failed; none without a host). "send" when none failed,
// else "ask" with the first reason.
export function verdict(outcomes) {
  const failed = outcomes.find((outcome) => outcome?.reason)
  return failed ? { go: 'ask', reason: failed.reason } : { go: 'send' }
}

const settled = (write) =>
  Promise.resolve(write).catch((error) => ({ kept: false, reason: String(error?.message ?? error) }))

/**
 * writes: the writes (promises of { kept, reason }) the request depends on
 * confirm: (text, { ok, cancel, type }) => Promise of true (继续) or false
 * Resolves true to send the request, false to hold it back.
 */
export async function gate(writes, confirm) {
  const decided = verdict(await Promise.all(writes.map(settled)))
  if (decided.go === 'send') return true
  return confirm(unkeptText(decided.reason), { ok: '继续', cancel: '取消', type: 'warning' })
}
