// The start document's style sheets arrive as print sheets, so that the
// loading placeholder is painted while the scripts run; the application
// switches them on just before it mounts. A sheet that failed to load must
// not keep the terminal from starting: an error that came before this ran
// fires no more events, so after `wait` ms the mount goes ahead (the sheet
// still applies if it arrives later).
export function applyStartStyles(doc = document, wait = 2000) {
  const links = [...doc.querySelectorAll('link[data-start-style]')]
  return Promise.all(links.map((link) => new Promise((resolve) => {
    let timer = null
    const apply = () => {
      clearTimeout(timer)
      link.media = 'all'
      resolve()
    }
    if (link.sheet) return apply()
    link.addEventListener('load', apply, { once: true })
    link.addEventListener('error', apply, { once: true })
    timer = setTimeout(apply, wait)
  })))
}
