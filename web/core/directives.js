// Layout directives that follow the body width: above 768 px the wide
// layout, at or below it the narrow one. Nothing in the client uses them yet;
// the start-up installs them with the other global services (boot.js).
const NARROW = 768

function watchBody(el, apply) {
  apply()
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver(() => apply())
    observer.observe(document.body)
    el.__layoutStop = () => observer.disconnect()
  } else {
    window.addEventListener('resize', apply)
    el.__layoutStop = () => window.removeEventListener('resize', apply)
  }
}

function stop(el) {
  el.__layoutStop?.()
  delete el.__layoutStop
}

function wide() {
  return document.body.clientWidth > NARROW
}

// On a pager: the page numbers and the page-size selector only when wide.
export const pagination = {
  mounted(el) {
    watchBody(el, () => {
      const display = wide() ? '' : 'none'
      el.querySelectorAll('.el-pager, .el-pagination__sizes').forEach((node) => {
        node.style.display = display
      })
    })
  },
  unmounted: stop
}

// On a form: value = column count; an inline multi-column form when wide.
export const formColumn = {
  mounted(el, binding) {
    el.style.cssText = ''
    el.style.setProperty('--form-column', String(binding.value))
    watchBody(el, () => {
      const on = wide()
      el.classList.toggle('form-column', on)
      el.classList.toggle('el-form--inline', on)
    })
  },
  unmounted: stop
}

export function installDirectives(app) {
  app.directive('pagination', pagination)
  app.directive('form-column', formColumn)
}
