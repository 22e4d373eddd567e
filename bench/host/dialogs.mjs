// The settlement dialog opened (F5) and closed (Escape) N times (first
// argument, 300 by default) over a sale of three rows in orvelin-testhost
// against the demo back-office, by keys through WebKitWebDriver. Every BLOCK
// dialogs (250 by default) it prints the memory of the window's web process
// (the one in the window now: a renewal brings a new one): PSS, private as
// the host counts it for its budget, private dirty, the private part of its
// anonymous mappings (the engine's allocator) and of the C library's heap,
// and the renewals so far. Every PAUSE dialogs (50 by default) the cashier
// pauses as between customers, long enough for the host's quiet moment
// (renewals.mjs); RENEW= sets the budget (150 MB by default, 0 never).
// Before and after the loop it times 64 scans (scan → row, a typed key) in
// the same run, so what the dialogs leave can be held against the counter's
// speed. Other engine settings come in through the test host's
// ORVELIN_ENGINE. Prints figures; asserts nothing.
// Run by bench/host/dialogs.sh (virtual display).
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, removeTree } from '../../tests/window/harness.mjs'
import { demoGoods, goodsCode, startShop } from '../../tests/fullstack/shop.js'
import { cashier, rowDone } from './cashier.mjs'
import { originPortFree } from './port.mjs'
import { privateParts } from './pss.mjs'
import { budgetOf, hostPrivate, mainWebProcess, renewal, renewalLog, swaps } from './renewals.mjs'

const N = Number(process.argv[2] ?? 300)
if (!Number.isInteger(N) || N < 1) throw new Error(`the number of dialogs must be a whole number from 1 on, not ${process.argv[2]}`)
const BLOCK = Math.min(Number(process.env.BLOCK ?? 250), N)
const PAUSE = Number(process.env.PAUSE ?? 50)
if (!Number.isInteger(PAUSE) || PAUSE < 1) throw new Error(`PAUSE must be a whole number of dialogs from 1 on, not ${process.env.PAUSE}`)
const { js, wait, press, scanner, timed } = cashier
const PLAIN = demoGoods('plain')

const quantile = (v, q) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(q * v.length))]
const memory = (pid) => {
  const m = privateParts(pid)
  return `${pid}: PSS ${m.pss.toFixed(0)}, private ${hostPrivate(pid).toFixed(0)} (dirty ${m.private.toFixed(0)}, ` +
    `anonymous ${m.anonymous.toFixed(0)}, C heap ${m.heap.toFixed(0)}) MB`
}

const empty = () => wait('an empty sale', "return document.querySelectorAll('.row-card').length === 0 && !document.querySelector('.pos-pending')")

// Eight sales of eight rows, each reset with F12: scan → row and a typed key.
async function scans(label) {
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
              `a typed key p50 ${quantile(key, 0.5).toFixed(1)} ms (${row.length} scans); web process ${memory(mainWebProcess(cashier.host))}`)
}

const dir = mkdtempSync(join(tmpdir(), 'orvelin-dialogs-'))
const shop = await startShop({ dir, origin: ORIGIN, printer: {} })
try {
  await originPortFree()
  cashier.host = await Host.start({ env: { ORVELIN_ENGINE: renewal.words } })
  await cashier.signIn(shop.bo.url)
  await js("document.querySelector('.pos-goods__search input.el-input__inner').focus()")
  const signedIn = hostPrivate(mainWebProcess(cashier.host))
  console.log(`the settlement dialog ${N} times in the real window, memory every ${BLOCK}; ${renewal.describe()}; ` +
              `a pause of ${renewal.pauseSeconds} s every ${PAUSE} dialogs (longer while a renewal is under way)`)
  console.log(`at the cashier screen: web process private ${signedIn.toFixed(0)} MB` +
              (renewal.budget ? ` (budget about ${(signedIn + renewal.budget).toFixed(0)} MB)` : ''))
  await scans('before')
  await press('F12')
  await empty()
  for (const goods of PLAIN.slice(0, 3)) await scanner(goodsCode(goods))
  await wait('three rows', "return document.querySelectorAll('.row-card').length === 3 && !document.querySelector('.pos-pending')")
  await sleep(2000)
  console.log(`after 0 dialogs: web process ${memory(mainWebProcess(cashier.host))}; window process ${memory(cashier.host.proc.pid)}`)
  const renewedAt = []
  let highest = 0
  for (let i = 1; i <= N; i++) {
    await press('F5')
    await wait('the tendered amount', "return !!document.activeElement?.closest('#settle .tender__input')")
    await sleep(150)
    await press('Escape')
    await wait('the dialog closed', "return !document.querySelector('#settle')")
    await sleep(250)
    if (i % BLOCK === 0 || i === N) {
      await sleep(1500)
      const pid = mainWebProcess(cashier.host)
      highest = Math.max(highest, hostPrivate(pid))
      console.log(`after ${i} dialogs: web process ${memory(pid)}; window process ${memory(cashier.host.proc.pid)}; renewals so far ${swaps(cashier.host).length}`)
    }
    if (i % PAUSE === 0 && i < N) {
      highest = Math.max(highest, hostPrivate(mainWebProcess(cashier.host)))
      for (const swap of await cashier.pause()) {
        renewedAt.push(i)
        console.log(`  renewed in the pause after ${i} dialogs: web process ${swap.old} -> ${swap.pid}, ${swap.seconds.toFixed(1)} s from its start`)
      }
    }
  }
  await scans('after')
  const budget = budgetOf(cashier.host)
  console.log(`renewals: ${swaps(cashier.host).length}, ${renewedAt.length} in a pause${renewedAt.length ? ` (after dialogs ${renewedAt.join(', ')})` : ''}, ` +
              `${cashier.unpaused.length} found between two steps of the loop; ` +
              `the host's budget ${budget ?? '(not named: no renewal for memory)'}${budget ? ' MB' : ''}; ` +
              `highest private memory at a block or pause ${highest.toFixed(0)} MB`)
  for (const e of renewalLog(cashier.host.stderr).filter((e) => e.kind !== 'view')) console.log(`  host: ${JSON.stringify(e)}`)
} catch (error) {
  // what the host said of its renewals, for reading a failure
  if (cashier.host) for (const e of renewalLog(cashier.host.stderr)) console.error(`  host: ${JSON.stringify(e)}`)
  throw error
} finally {
  await cashier.host?.stop()
  await shop.bo.stop()
  await shop.printer.stop()
  await removeTree(dir)
}
