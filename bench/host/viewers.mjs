// Receipt viewers opened and closed N times (first argument, 300 by default)
// in orvelin-testhost on the cashier screen: the page opens a file it made,
// as it does with a file from the print companion, and the viewer window is
// closed through the window manager. Every BLOCK viewers (50 by default) it
// prints the main web process's memory and how many web processes the
// program has. Prints figures; asserts nothing.
// Run by bench/host/viewers.sh (virtual display).
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, closeWindow, removeTree, until } from '../../tests/window/harness.mjs'
import { startShop } from '../../tests/fullstack/shop.js'
import { cashier } from './cashier.mjs'
import { originPortFree } from './port.mjs'
import { privateParts } from './pss.mjs'

const N = Number(process.argv[2] ?? 300)
if (!Number.isInteger(N) || N < 1) throw new Error(`the number of viewers must be a whole number from 1 on, not ${process.argv[2]}`)
const BLOCK = Math.min(Number(process.env.BLOCK ?? 50), N)
const RECEIPT = '<title>Receipt</title><style>body{font:14px sans-serif}</style>' +
  Array.from({ length: 40 }, (_, i) => `<p>line ${i + 1} goods ${i} × 1 ${(i * 1.3).toFixed(2)}</p>`).join('')

const memory = (pid) => {
  const m = privateParts(pid)
  return `PSS ${m.pss.toFixed(0)}, private ${m.private.toFixed(0)} MB`
}

const dir = mkdtempSync(join(tmpdir(), 'orvelin-viewers-'))
const shop = await startShop({ dir, origin: ORIGIN, printer: {} })
try {
  await originPortFree()
  const host = cashier.host = await Host.start()
  await cashier.signIn(shop.bo.url)
  const [main] = host.webProcesses()
  await sleep(2000)
  console.log(`${N} receipt viewers in the real window, memory every ${BLOCK}`)
  console.log(`after 0 viewers: main web process ${memory(main)}; window process ${memory(host.proc.pid)}`)
  const started = performance.now()
  for (let i = 1; i <= N; i++) {
    await host.execute(`setTimeout(() => open(URL.createObjectURL(new Blob([arguments[0]], { type: 'text/html' })), '_blank'), 0)`, RECEIPT)
    const viewer = await until('the viewer', () => host.xWindows()[1], 30000)
    await sleep(100)
    closeWindow(viewer)
    await until('the viewer to close', () => host.xWindows().length === 1, 30000)
    if (i % BLOCK === 0 || i === N) {
      await sleep(1500)
      console.log(`after ${i} viewers: main web process ${memory(main)}; window process ${memory(host.proc.pid)}; web processes ${host.webProcesses().length}`)
    }
  }
  console.log(`${N} viewers in ${((performance.now() - started) / 1000).toFixed(0)} s`)
} finally {
  await cashier.host?.stop()
  await shop.bo.stop()
  await shop.printer.stop()
  await removeTree(dir)
}
