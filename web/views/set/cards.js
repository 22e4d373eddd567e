// The settings page's cards and what a click on each does. Dialog views are
// fetched the first time their dialog opens, not with the page.
export const CARDS = [
  { key: 'user', text: '用户资料', icon: 'me', view: () => import('./user.vue') },
  { key: 'report', text: '打印配置', icon: 'printer', view: () => import('./report.vue') },
  { key: 'theme', text: '主题配置', icon: 'platte', view: () => import('./theme.vue') },
  { key: 'display', text: '客显屏', icon: 'monitor', view: () => import('./display.vue') },
  { key: 'reload', text: '重新加载', icon: 'refresh' },
  { key: 'about', text: '关于程序', icon: 'info' }
]

// deps: vnode (() => DialogRenderer), ustr (() => unique class)
export async function openDialog(deps, card) {
  const { default: view } = await card.view()
  const footer = deps.ustr()
  const renderer = deps.vnode()
  return renderer
    .dialog({ title: card.text, width: '420', slot: { footer: { class: footer } } }, view, {
      to: '.' + footer,
      close: () => renderer.close()
    })
    .render()
}

// The two lines of the about box, client version first.
export function aboutLines(store) {
  return [`应用版本：V${store.version ?? ''}`, `服务版本：V${store.soft?.version ?? ''}`]
}

// deps: vnode, ustr, reload (() => void), about (lines => void)
export function chooseCard(deps, card) {
  if (card.view) return openDialog(deps, card)
  if (card.key === 'reload') return deps.reload()
  if (card.key === 'about') return deps.about(aboutLines(deps.store))
  return undefined
}
