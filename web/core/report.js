// $report: the print companion client and the notice shown when it cannot be
// reached. Installed after the router, with AppStore already restored.
import { say } from './feedback.js'
import { createPrintClient } from '@/print/client.js'
import { showNotice } from '@/print/notice.js'

// A file returned by the companion opens in a window of its own; the host
// shows it in a viewer that runs no script.
function openFile(bytes, mime) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mime }))
  window.open(url, '_blank')
  setTimeout(() => URL.revokeObjectURL(url), 60000)
}

export function createReport({ store, WebSocket = globalThis.WebSocket, storage = globalThis.localStorage } = {}) {
  const client = createPrintClient({
    WebSocket,
    storage,
    store,
    message: say,
    openFile,
    log: (text) => console.log(text)
  })
  return { client, notice: () => showNotice(store) }
}
