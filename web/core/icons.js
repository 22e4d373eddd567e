// Two icon sets: the outline set under PascalCase names (<User />, <Lock />),
// and <icon-park type="shopping" :size="16" /> for the named icons, whose code
// (core/icon-park.js) arrives when one is first shown.
import { defineAsyncComponent } from 'vue'
import * as ElementIcons from '@element-plus/icons-vue'

export const loadNamedIcons = () => import('./icon-park.js')

export function installOutlineIcons(app) {
  for (const [name, component] of Object.entries(ElementIcons)) app.component(name, component)
}

export function installNamedIcon(app) {
  app.component('IconPark', defineAsyncComponent(() => loadNamedIcons().then((m) => m.IconPark)))
}
