// Address of an embedded back-office page, signed in with our token. Built
// once when the page's view is created.
import { useAppStore } from '@/core/store.js'
import { readToken } from '@/core/token.js'

export function pageAddress(next, store = useAppStore()) {
  return `${store.url}/#/token?key=${encodeURIComponent(readToken())}&next=${next}&iframe`
}
