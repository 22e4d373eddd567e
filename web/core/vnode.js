// Dialogs and drawers opened from code. A caller:
//
//   const cls = $fun.ustr()
//   const renderer = $vnode()
//   renderer
//     .dialog({ title: '打印配置', width: '420', slot: { footer: { class: cls } } },
//       View, { to: '.' + cls, close: () => renderer.close() })
//     .render()
//
// The view teleports its buttons into `to` and calls `close` when done; the
// renderer removes its container once the closing animation has run. The
// tree shares the application context: every global service, element and
// directive works inside the view.
import { h, ref, markRaw, render as renderTree, defineAsyncComponent } from 'vue'
import { ElConfigProvider } from 'element-plus/es/components/config-provider/index.mjs'
import { ElDialog } from 'element-plus/es/components/dialog/index.mjs'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import 'element-plus/es/components/dialog/style/css'
import services from './registry.js'

// No screen opens a drawer yet: the kit's drawer and its styles come with the
// first one, not with the first screen.
let drawerHere = false
const loadDrawer = () => Promise.all([
  import('element-plus/es/components/drawer/index.mjs'),
  import('element-plus/es/components/drawer/style/css')
]).then(([module]) => {
  drawerHere = true
  return module.ElDrawer
})
const Drawer = defineAsyncComponent(loadDrawer)

export class DialogRenderer {
  constructor(context = null) {
    this.context = context
    this.app = null
    this.com = null
    this.dom = null
    this.visible = null
  }

  dialog(options, view, props = {}) {
    this.com = { element: ElDialog, defaults: { draggable: true }, options, view: markRaw(view), props }
    return this
  }

  drawer(options, view, props = {}) {
    this.com = { element: Drawer, defaults: {}, options, view: markRaw(view), props }
    return this
  }

  render() {
    if (!this.com) throw new Error('describe a dialog or drawer before render')
    const { element, defaults, options = {}, view, props } = this.com
    const { slot = {}, onClosed, ...settings } = options
    const visible = ref(true)
    const dom = document.createElement('div')
    dom.className = 'vnode'
    document.body.appendChild(dom)

    const slots = { default: () => h(view, props) }
    for (const [name, attrs] of Object.entries(slot)) slots[name] = () => h('div', attrs)

    const root = {
      name: 'DialogRoot',
      render: () => {
        const size = services.$store?.theme?.size
        return h(ElConfigProvider, { locale: zhCn, ...(size ? { size } : {}), valueOnClear: () => '' }, {
          default: () => h(element, {
            ...defaults,
            ...settings,
            modelValue: visible.value,
            'onUpdate:modelValue': (value) => { visible.value = value },
            onClosed: (...args) => {
              onClosed?.(...args)
              this.unrender()
            }
          }, slots)
        })
      }
    }
    const node = h(root)
    node.appContext = this.context ?? services.app?._context ?? null
    renderTree(node, dom)

    this.app = node
    this.dom = dom
    this.visible = visible
    // a drawer closed before it arrived never opens, so it never reports closing
    if (element === Drawer && !drawerHere) {
      loadDrawer().then(() => {
        if (this.visible !== visible || visible.value) return
        onClosed?.()
        this.unrender()
      }, () => {})
    }
    return this
  }

  unrender() {
    if (this.dom) {
      renderTree(null, this.dom)
      this.dom.remove()
    }
    this.app = null
    this.com = null
    this.dom = null
    this.visible = null
  }

  close() {
    if (!this.visible) throw new Error('close on a renderer that is not rendered')
    this.visible.value = false
  }
}

export function vnode(context) {
  return new DialogRenderer(context)
}

export default vnode
