// Two icon sets: the outline set under PascalCase names (<User />, <Lock />),
// and <icon-park type="shopping" :size="16" /> for the named icons. The code
// of each set arrives when one of its icons is first shown: the screens import
// the outline icons they show by name, and the first screen need not carry
// the whole set.
import { defineAsyncComponent } from 'vue'
import outlineNames from 'virtual:outline-icon-names'

export const loadNamedIcons = () => import('./icon-park.js')
export const loadOutlineIcons = () => import('@element-plus/icons-vue/global')

export function installOutlineIcons(app) {
  for (const name of outlineNames) {
    app.component(name, defineAsyncComponent(() => loadOutlineIcons().then((set) => set[name])))
  }
}

export function installNamedIcon(app) {
  app.component('IconPark', defineAsyncComponent(() => loadNamedIcons().then((m) => m.IconPark)))
}
