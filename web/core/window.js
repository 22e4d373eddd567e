// New windows only for web addresses, and without a handle back to us.
export function isWebAddress(address) {
  return typeof address === 'string' && /^https?:\/\//i.test(address)
}

export function openWindow(address) {
  if (!isWebAddress(address)) return null
  return window.open(address, '_blank', 'noopener')
}

export function safeHref(address) {
  return isWebAddress(address) ? address : undefined
}
