// The notice shown when the print companion cannot be reached: five lines,
// three of them with a link. Built from elements, so every text stays text.
import { h } from 'vue'
import { isWebAddress, openWindow } from '@/core/window.js'
import { messageBox } from '@/core/feedback.js'

// The companion registers this address to start itself; the host hands it,
// and no other custom-scheme address, to the system.
export const LAUNCH_ADDRESS = 'Vantrel://run'

const LINK_STYLE = 'text-decoration: none; color: var(--el-color-primary); cursor: pointer;'
const DISABLED_STYLE = 'text-decoration: none; color: var(--el-text-color-disabled); cursor: not-allowed;'

function link(text, address, open) {
  if (!address) return h('a', { class: 'notice-link is-disabled', style: DISABLED_STYLE, 'aria-disabled': 'true' }, text)
  return h('a', {
    class: 'notice-link',
    style: LINK_STYLE,
    href: address,
    rel: 'noopener noreferrer',
    onClick: (event) => {
      event.preventDefault()
      open(address)
    }
  }, text)
}

/**
 * store: AppStore (base.report, base.contact); open (address) for web
 * addresses; launch () for the companion's own start address.
 */
export function noticeContent(store, { open = openWindow, launch = launchCompanion } = {}) {
  const web = (address) => (isWebAddress(address) ? address : '')
  return h('div', { class: 'print-notice' }, [
    h('p', '连接Vantrel失败，应用可能未安装或未启动'),
    h('p', ['1.', link('点击下载', web(store?.base?.report), open), '并安装应用']),
    h('p', ['2.', link('运行应用', LAUNCH_ADDRESS, launch), '并开启服务']),
    h('p', '3.应用未设置为服务模式'),
    h('p', ['4.联系', link('在线客服', web(store?.base?.contact), open), '获取帮助'])
  ])
}

export function launchCompanion() {
  window.open(LAUNCH_ADDRESS, '_blank', 'noopener')
}

export function showNotice(store, options) {
  return messageBox()
    .then((box) => box.alert(noticeContent(store, options), '提示', { draggable: true, confirmButtonText: '确定' }))
    .catch(() => {})
}
