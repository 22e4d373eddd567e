// The content origin's port is fixed, and other window runs on this machine
// (tests, other benchmarks) may hold it for a while: wait until it is free.
import { connect } from 'node:net'
import { setTimeout as sleep } from 'node:timers/promises'

export const ORIGIN_PORT = 47815

export async function originPortFree(ms = 300000) {
  const end = Date.now() + ms
  for (;;) {
    const busy = await new Promise((resolve) => {
      const socket = connect(ORIGIN_PORT, '127.0.0.1')
      socket.on('connect', () => { socket.destroy(); resolve(true) })
      socket.on('error', () => resolve(false))
    })
    if (!busy) return
    if (Date.now() > end) throw new Error(`port ${ORIGIN_PORT} stays in use`)
    await sleep(100)
  }
}
