// The settlement dialog opened (F5) and closed (Escape) N times (first
// argument, 300 by default) over a sale of three rows in orvelin-testhost
// against the demo back-office, by keys through WebKitWebDriver. Every BLOCK
// dialogs (50 by default) it prints the web process's memory: PSS, private,
// the private part of its anonymous mappings (the engine's allocator) and of
// the C library's heap. Before and after the loop it times 64 scans (scan →
// row, a typed key) in the same run, so what the dialogs leave can be held
// against the counter's speed. Engine settings come in through the test
// host's ORVELIN_ENGINE. Prints figures; asserts nothing.
// Run by bench/host/dialogs.sh (virtual display).
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, removeTree } from '../../tests/window/harness.mjs'
import { demoGoods, goodsCode, startShop } from '../../tests/fullstack/shop.js'
import { cashier, rowDone } from './cashier.mjs'
import { originPortFree } from './port.mjs'
import { privateParts, processOf } from './pss.mjs'

const N = Number(process.argv[2] ?? 300)
if (!Number.isInteger(N) || N < 1) throw new Error(`the number of dialogs must be a whole number from 1 on, not ${process.argv[2]}`)
const BLOCK = Math.min(Number(process.env.BLOCK ?? 50), N)
const { js, wait, press, scanner, timed } = cashier
const PLAIN = demoGoods('plain')

const quantile = (v, q) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(q * v.length))]
const memory = (pid) => {
  const m = privateParts(pid)
  return `PSS ${m.pss.toFixed(0)}, private ${m.private.toFixed(0)} (anonymous ${m.anonymous.toFixed(0)}, C heap ${m.heap.toFixed(0)}) MB`
}

const empty = () => wait('an empty sale', "return document.querySelectorAll('.row-card').length === 0 && !document.querySelector('.pos-pending')")

// Eight sales of eight rows, each reset with F12: scan → row and a typed key.
async function scans(label, pid) {
  const row = [], key = []
  for (let sale = 0; sale < 8; sale++) {
    await press('F12')
    await empty()
    for (let n = 1; n <= 8; n++) {
      const code = goodsCode(PLAIN[(sale * 8 + n) % PLAIN.length])
      row.push(await timed('Enter', rowDone(n, 1), async () => {
        const sent = performance.now()
        await scanner(code)
        key.push((performance.now() - sent) / (code.length + 1))
      }))
    }
  }
  console.log(`${label}: scan → row p50 ${quantile(row, 0.5).toFixed(1)} p95 ${quantile(row, 0.95).toFixed(1)} ms, ` +
              `a typed key p50 ${quantile(key, 0.5).toFixed(1)} ms (${row.length} scans); web process ${memory(pid)}`)
}

const dir = mkdtempSync(join(tmpdir(), 'orvelin-dialogs-'))
const shop = await startShop({ dir, origin: ORIGIN, printer: {} })
try {
  await originPortFree()
  cashier.host = await Host.start()
  await cashier.signIn(shop.bo.url)
  await js("document.querySelector('.pos-goods__search input.el-input__inner').focus()")
  const pid = processOf(cashier.host.proc.pid, 'WebKitWebProcess')
  console.log(`the settlement dialog ${N} times in the real window, memory every ${BLOCK}`)
  await scans('before', pid)
  await press('F12')
  await empty()
  for (const goods of PLAIN.slice(0, 3)) await scanner(goodsCode(goods))
  await wait('three rows', "return document.querySelectorAll('.row-card').length === 3 && !document.querySelector('.pos-pending')")
  await sleep(2000)
  console.log(`after 0 dialogs: web process ${memory(pid)}; window process ${memory(cashier.host.proc.pid)}`)
  for (let i = 1; i <= N; i++) {
    await press('F5')
    await wait('the tendered amount', "return !!document.activeElement?.closest('#settle .tender__input')")
    await sleep(150)
    await press('Escape')
    await wait('the dialog closed', "return !document.querySelector('#settle')")
    await sleep(250)
    if (i % BLOCK === 0 || i === N) {
      await sleep(1500)
      console.log(`after ${i} dialogs: web process ${memory(pid)}; window process ${memory(cashier.host.proc.pid)}`)
    }
  }
  await scans('after', pid)
} finally {
  await cashier.host?.stop()
  await shop.bo.stop()
  await shop.printer.stop()
  await removeTree(dir)
}
