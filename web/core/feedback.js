// How the terminal tells the cashier something, in one place: a transient
// message of a kind ("success", "info", "warning", "error") whose text is
// always shown as text, never as markup, and the confirmation box.
//   tell(reply)        a refused server reply: its state is the kind, its message the text
//   say(type, text)    a message of the screen's own
//   confirm(text, …)   a box titled "提示"; resolves when the cashier agrees, rejects otherwise
//   standing(…)        a notice that stays until the cashier presses its button
//                      (core/standing.js: only the cashier screen needs it, so
//                      the sign-in form does not load it)
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'

export function say(type, text) {
  ElMessage({ type, message: String(text ?? '') })
}

export function tell(reply) {
  say(reply?.state, reply?.message)
}

// The message box and its style arrive when first used: the sign-in form
// does not need them at start-up.
export function messageBox() {
  return Promise.all([
    import('element-plus/es/components/message-box/index.mjs'),
    import('element-plus/es/components/message-box/style/css')
  ]).then(([module]) => module.ElMessageBox)
}

export function confirm(text, { ok = '确定', cancel = '取消', type = 'warning', title = '提示' } = {}) {
  return messageBox().then((box) => box.confirm(text, title, { confirmButtonText: ok, cancelButtonText: cancel, type }))
}

