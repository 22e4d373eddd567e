// How the terminal tells the cashier something, in one place: a transient
// message of a kind ("success", "info", "warning", "error") whose text is
// always shown as text, never as markup, and the confirmation box.
//   tell(reply)        a refused server reply: its state is the kind, its message the text
//   say(type, text)    a message of the screen's own
//   confirm(text, …)   a box titled "提示"; resolves when the cashier agrees, rejects otherwise
//   standing(…)        a notice that stays until the cashier presses its button
import { h } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { ElNotification } from 'element-plus/es/components/notification/index.mjs'
import 'element-plus/es/components/notification/style/css'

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

// What takes each standing notice on screen away for good.
const standingNotices = new Set()

// A warning that stays until the cashier presses `button`, which calls
// handled(). Esc closes every notification, so one closed otherwise comes
// back at once. `kind` names its classes: "<kind>-notification" on the
// notification, "<kind>-notice" on its body.
export function standing({ title, text, button, handled, kind, position = 'bottom-left', offset = 0 }) {
  let finished = false
  let note = null
  const finish = () => {
    finished = true
    standingNotices.delete(finish)
    note?.close()
  }
  const show = () => {
    note = ElNotification({
      type: 'warning',
      title,
      duration: 0,
      showClose: false,
      position,
      offset,
      customClass: `${kind}-notification`,
      onClose: () => {
        if (!finished) show()
      },
      message: h('div', { class: `${kind}-notice` }, [
        h('p', text),
        h('button', {
          type: 'button',
          class: 'el-button el-button--primary el-button--small',
          style: 'margin-top: 8px;',
          onClick: () => {
            handled()
            finish()
          }
        }, button)
      ])
    })
  }
  standingNotices.add(finish)
  show()
}

// The standing notices go with the screen that showed them (a sign-out); the
// next sign-in shows those still kept.
export function closeNotices() {
  for (const finish of [...standingNotices]) finish()
}
