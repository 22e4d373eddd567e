// Address of an embedded back-office page, signed in with our token. Built
// once when the page's view is created.
import { useAppStore } from '@/core/store.js'

export function pageAddress(next, store = useAppStore()) {
  const token = localStorage.getItem('token') ?? ''
  return `${store.url}/#/token?key=${encodeURIComponent(token)}&next=${next}&iframe`
}
