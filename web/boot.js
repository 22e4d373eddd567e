// Start-up: the services are installed in a fixed order because later ones
// read earlier ones (ApiClient takes AppStore url, the dialogs take the app).
import { createApp, watch } from 'vue'
import { createPinia } from 'pinia'
import { isAxiosError } from 'axios'
import 'element-plus/theme-chalk/base.css'
import 'element-plus/theme-chalk/dark/css-vars.css'
import '@/style/global.css'
import '@/style/theme.css'
import App from './App.vue'
import { provide } from '@/core/registry.js'
import { bus } from '@/core/bus.js'
import { math } from '@/core/math.js'
import { fun } from '@/core/fun.js'
import { createLayer } from '@/core/layer.js'
import { installOutlineIcons, installNamedIcon, loadNamedIcons } from '@/core/icons.js'
import { messageBox } from '@/core/feedback.js'
import { useAppStore, persistence } from '@/core/store.js'
import { installApi } from '@/core/api.js'
import { vnode } from '@/core/vnode.js'
import { createAppRouter } from '@/router/index.js'
import { dayjs, shortcuts } from '@/core/date.js'
import { createReport } from '@/core/report.js'
import { helper } from '@/core/helper.js'
import { packages, version } from '@/core/packages.js'
import { installDirectives } from '@/core/directives.js'
import { applyStartStyles } from '@/core/styles.js'
import { watchFields } from '@/core/fields.js'
import { fieldFocused, invoke } from '@/core/host.js'

const app = createApp(App)
const global = (name, value) => {
  provide(name, value)
  app.config.globalProperties[name] = value
}

provide('app', app)
global('$bus', bus)
installOutlineIcons(app)
global('$math', math)
global('$fun', fun)
const layer = createLayer()
global('$layer', layer)
installNamedIcon(app)

const pinia = createPinia()
pinia.use(persistence)
app.use(pinia)
const store = useAppStore(pinia)
provide('$store', store)

provide('$api', installApi({ url: store.url, layer }))
// The host opens the customer display on a second monitor while the setting
// is on (views/set/display.vue); the display's own page has no host.
if (window.__HOST_INTERNALS__) {
  watch(
    () => [store.display?.on !== false, String(store.display?.monitor ?? '')],
    ([on, monitor]) => invoke('display.use', { on, monitor }).catch(() => {}),
    { immediate: true }
  )
}
global('$vnode', vnode)
const router = createAppRouter()
app.use(router)
provide('$router', router)
// The calendar, the date-range shortcuts and the layout directives stay in the
// first screen's graph although no screen uses them yet: they are global
// services of this start-up order, which any view may reach by name
// ($dayjs, $shortcuts, v-pagination, v-form-column). Together about 11 KB.
global('$dayjs', dayjs)
global('$report', createReport({ store }))
global('$version', version)
global('$helper', helper)
global('$packages', packages)
global('$shortcuts', shortcuts)
installDirectives(app)

// Failed requests were already reported by ApiClient. Keep them, and the
// token in their headers, out of the console.
app.config.errorHandler = (error) => {
  if (!isAxiosError(error)) console.error(error)
}
window.addEventListener('unhandledrejection', (event) => {
  if (isAxiosError(event.reason)) event.preventDefault()
})

if (window.__HOST_INTERNALS__?.invoke) watchFields({ send: fieldFocused })

// The start document's style sheets apply first (core/styles.js).
applyStartStyles().then(() => {
  app.mount('#app')

  // What the sign-in form does not need comes once it is on screen, before the
  // cashier can reach a screen that shows it.
  const later = window.requestIdleCallback ?? ((work) => setTimeout(work, 1000))
  later(() => {
    loadNamedIcons().catch(() => {})
    messageBox().catch(() => {})
  })
})
