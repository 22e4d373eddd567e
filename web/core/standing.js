// The feedback service's standing notices (core/feedback.js): a warning that
// stays on screen until the cashier presses its button. Apart from
// feedback.js so that the sign-in form, which needs none, does not load the
// notification.
import { h } from 'vue'
import { ElNotification } from 'element-plus/es/components/notification/index.mjs'
import 'element-plus/es/components/notification/style/css'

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
