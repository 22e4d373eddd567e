// Tells the host which kind of field has the focus, so that it can keep the
// input method away from the scan box: "scan" for an element marked
// data-field="scan" (a scanner types there, letters and digits exactly as
// they come), "text" for any other field or none. Only changes are sent, and
// the kind of the moment once at start: a new document must not inherit the
// last one's.
export function watchFields({ doc = document, send, Observer = globalThis.MutationObserver }) {
  let last
  const kindOf = (el) => (el?.getAttribute?.('data-field') === 'scan' ? 'scan' : 'text')
  const tell = (kind) => {
    if (kind === last) return
    last = kind
    send(kind)
  }
  const onFocusIn = (event) => tell(kindOf(event.target))
  // relatedTarget: the element that gets the focus; none (a frame of
  // another origin, the window's edge) is not the scan box
  const onFocusOut = (event) => tell(kindOf(event.relatedTarget))
  doc.addEventListener('focusin', onFocusIn)
  doc.addEventListener('focusout', onFocusOut)
  // F1/F2 change the kind of the box that keeps the focus
  const observer = Observer ? new Observer(() => tell(kindOf(doc.activeElement))) : null
  observer?.observe(doc.documentElement, { subtree: true, attributes: true, attributeFilter: ['data-field'] })
  tell(kindOf(doc.activeElement))
  return () => {
    doc.removeEventListener('focusin', onFocusIn)
    doc.removeEventListener('focusout', onFocusOut)
    observer?.disconnect()
  }
}
