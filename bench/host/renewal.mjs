// What a renewal of the web process costs: N renewals (first argument, 10 by
// default) asked for by SIGUSR2 on the cashier screen with a sale of three
// rows and a customer, each once the screen has been quiet for the host's
// quiet seconds and one more. For each: trigger → preparation → ready → swap
// (the host's log, stamped by GLib), the CPU the preparation used (the new
// web process's own up to the swap, the window's and the network process's
// over the same time, sampled every 20 ms from /proc/<pid>/stat), the frames
// the window painted around the swap (the test host's ORVELIN_FRAMES=1) and
// pictures of the window taken from the trigger until after the swap: none
// may be blank or show another screen. The budget is off (renew=0), so only
// the signal renews. Prints figures; asserts nothing.
// Run by bench/host/renewal.sh (virtual display).
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'
import { Host, ORIGIN, pixelsApart, removeTree } from '../../tests/window/harness.mjs'
import { demoGoods, goodsCode, startShop } from '../../tests/fullstack/shop.js'
import { cashier } from './cashier.mjs'
import { originPortFree } from './port.mjs'
import { processOf } from './pss.mjs'
import { cpuMs, hostPrivate, renewalLog, swaps } from './renewals.mjs'

const N = Number(process.argv[2] ?? 10)
if (!Number.isInteger(N) || N < 1) throw new Error(`the number of renewals must be a whole number from 1 on, not ${process.argv[2]}`)
const WORDS = `${process.env.ORVELIN_ENGINE ?? ''} renew=0`.trim()
const QUIET = Number(/(?:^|\s)renew-quiet=(\d+)/.exec(WORDS)?.[1] ?? 5)
const { js, wait, press, scanner } = cashier
const run = promisify(execFile)

const sorted = (v) => [...v].sort((a, b) => a - b)
const median = (v) => sorted(v)[Math.floor((v.length - 1) / 2)]
const f0 = (x) => Number.isFinite(x) ? x.toFixed(0) : '-'

// A picture of the window without blocking this process (the sampler runs
// meanwhile): its colours, and whether the host's notice shows; the file stays.
let shots = 0
async function picture(window) {
  const file = join(tmpdir(), `orvelin-renewal-${process.pid}-${shots++}.png`)
  await run('import', ['-window', window, file], { timeout: 15000 })
  const colours = Number((await run('convert', [file, '-format', '%k', 'info:'])).stdout)
  const strip = Number((await run('convert', [file, '-gravity', 'center', '-crop', '160x8+0-27', '+repage',
    '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:'])).stdout)
  return { file, colours, notice: strip < 0.4, at: Date.now() }
}

// The frames the window painted: { at (epoch ms), took (ms since the frame began) }.
const frames = (host) => host.lines.map((l) => /^orvelin-testhost: painted ([\d.]+) ([\d.]+)$/.exec(l.line))
  .filter(Boolean).map((m) => ({ at: Number(m[1]), took: Number(m[2]) }))

const dir = mkdtempSync(join(tmpdir(), 'orvelin-renewal-'))
const shop = await startShop({ dir, origin: ORIGIN, printer: {} })
const rows = []
try {
  await originPortFree()
  const host = cashier.host = await Host.start({ env: { ORVELIN_ENGINE: WORDS, ORVELIN_FRAMES: '1' } })
  await cashier.signIn(shop.bo.url)
  await cashier.click('.pos-goods__search input.el-input__inner')
  for (const goods of demoGoods('plain').slice(0, 3)) await scanner(goodsCode(goods))
  await press('F4')
  await wait('the customer box', "return !!document.activeElement?.closest('#customer input')")
  await press(...'KH0001', 'Enter')
  await wait('the sale', "return document.querySelectorAll('.row-card').length === 3 && !document.querySelector('#customer') && !document.querySelector('.pos-pending')")
  const sale = () => js("return [...document.querySelectorAll('.row-card')].map((r) => r.textContent.replace(/\\s+/g, ' ').trim()).join(' | ') + ' / ' + document.querySelector('.pos-customer').textContent.trim()")
  const before = await sale()
  const window = host.xWindow()
  const ui = host.proc.pid
  const network = processOf(ui, 'WebKitNetworkProcess')
  console.log(`${N} renewals asked for by SIGUSR2 on the cashier screen (3 rows and a customer), each after ${QUIET + 1} quiet s; engine words "${WORDS}"`)

  for (let i = 1; i <= N; i++) {
    await sleep((QUIET + 1) * 1000)
    const seen = swaps(host).length
    const start = { at: Date.now(), ui: cpuMs(ui), network: cpuMs(network) }
    const samples = []
    let web
    const sampler = setInterval(() => {
      web ??= renewalLog(host.stderr).filter((e) => e.kind === 'view' && e.view === 'prepared' && e.at >= start.at - 50).at(-1)?.pid
      samples.push({ at: Date.now(), ui: cpuMs(ui), network: cpuMs(network), web: web ? cpuMs(web) : NaN })
    }, 20)
    process.kill(ui, 'SIGUSR2')
    const pictures = []
    while (swaps(host).length === seen && Date.now() - start.at < 60000) pictures.push(await picture(window))
    for (let k = 0; k < 5; k++) pictures.push(await picture(window))
    clearInterval(sampler)

    const log = renewalLog(host.stderr).filter((e) => e.at >= start.at - 50)
    const prepare = log.find((e) => e.kind === 'prepare')
    const ready = log.find((e) => e.kind === 'ready')
    const swap = log.find((e) => e.kind === 'swap')
    if (!swap) {
      console.log(`renewal ${i}: no swap within 60 s; the host said ${JSON.stringify(log)}`)
      for (const p of pictures) rmSync(p.file, { force: true })
      break
    }
    const atSwap = samples.filter((s) => s.at <= swap.at).at(-1) ?? samples[0]
    const around = frames(host).filter((f) => f.at >= start.at && f.at <= swap.at + 1000)
    const gaps = around.slice(1).map((f, k) => f.at - around[k].at)
    const lastBefore = frames(host).filter((f) => f.at <= swap.at).at(-1)
    const firstAfter = frames(host).find((f) => f.at > swap.at)
    const changed = pictures.filter((p) => { const d = pixelsApart(pictures[0].file, p.file); return d.apart >= d.of / 100 }).length
    for (const p of pictures) rmSync(p.file, { force: true })
    await host.newSession()
    const after = await sale()
    rows.push({
      i, prepare: prepare.at - start.at, ready: ready ? ready.at - start.at : NaN, swap: swap.at - start.at,
      web: atSwap.web, ui: atSwap.ui - start.ui, network: atSwap.network - start.network,
      frames: around.length, gap: gaps.length ? Math.max(...gaps) : NaN,
      across: lastBefore && firstAfter ? firstAfter.at - lastBefore.at : NaN,
      first: firstAfter ? firstAfter.at - swap.at : NaN, took: firstAfter?.took ?? NaN,
      longest: around.length ? Math.max(...around.map((f) => f.took)) : NaN,
      pictures: pictures.length, blank: pictures.filter((p) => p.colours <= 16 || p.notice).length, changed,
      same: after === before, memory: hostPrivate(swap.pid)
    })
  }

  console.log('\n| renewal | trigger → preparation ms | → ready ms | → swap ms | CPU ms: new web process / window / network | frames | longest gap ms | gap across the swap ms | swap → next frame ms (it took) | longest frame ms | pictures / blank / another screen | sale the same | new process private MB |')
  console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|')
  for (const r of rows) {
    console.log(`| ${r.i} | ${f0(r.prepare)} | ${f0(r.ready)} | ${f0(r.swap)} | ${f0(r.web)} / ${f0(r.ui)} / ${f0(r.network)} | ${r.frames} | ${f0(r.gap)} | ` +
                `${f0(r.across)} | ${f0(r.first)} (${f0(r.took)}) | ${f0(r.longest)} | ${r.pictures} / ${r.blank} / ${r.changed} | ${r.same ? 'yes' : 'NO'} | ${f0(r.memory)} |`)
  }
  if (rows.length) {
    const col = (key) => rows.map((r) => r[key]).filter(Number.isFinite)
    console.log(`\nmedian (max): trigger → swap ${f0(median(col('swap')))} (${f0(Math.max(...col('swap')))}) ms; ` +
                `CPU of the new web process ${f0(median(col('web')))} (${f0(Math.max(...col('web')))}) ms, window ${f0(median(col('ui')))}, network ${f0(median(col('network')))} ms; ` +
                `longest gap between frames ${f0(median(col('gap')))} (${f0(Math.max(...col('gap')))}) ms, across the swap ${f0(median(col('across')))} (${f0(Math.max(...col('across')))}) ms; ` +
                `pictures ${rows.reduce((a, r) => a + r.pictures, 0)}, blank ${rows.reduce((a, r) => a + r.blank, 0)}, another screen ${rows.reduce((a, r) => a + r.changed, 0)}; ` +
                `the sale the same after ${rows.filter((r) => r.same).length} of ${rows.length}`)
  }
} finally {
  await cashier.host?.stop()
  await shop.bo.stop()
  await shop.printer.stop()
  await removeTree(dir)
}
