// Memory of the whole terminal (the program and every process it starts),
// as PSS from /proc/<pid>/smaps_rollup: idle on the sign-in screen, and with a
// sale of ROWS rows on screen after signing in against the demo back-office.
// Each engine setting in CONFIGS (';'-separated ORVELIN_ENGINE values, an
// empty one for the program's own settings; NAME=VALUE words set the
// environment) gets a fresh program and profile.
// Also prints sign-in and scan times so a setting that saves memory but
// slows the cashier down shows up, and the floor: the bare window of the
// start-up benchmark (orvelin-floor, ORVELIN_FLOOR), one page with one input,
// measured the same way in the same run. DETAIL=1 adds each process's largest
// mappings.
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { spawn } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN } from '../../tests/window/harness.mjs'
import { originPortFree } from './port.mjs'
import { formatPss, measure } from './pss.mjs'
import { CAPTCHA, demoGoods, goodsCode, startShop } from '../../tests/fullstack/shop.js'

const ROWS = Number(process.env.ROWS ?? 300)
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 5000)
const CONFIGS = (process.env.CONFIGS ?? '').split(';').map((c) => c.trim())
const FLOOR = process.env.ORVELIN_FLOOR || fileURLToPath(new URL('../../out/build/bench/host/orvelin-floor', import.meta.url))

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
async function element(host, css) {
  for (let i = 0; i < 600; ++i) {
    try {
      const found = await host.wd.send('POST', '/element', { using: 'css selector', value: css })
      if (!found?.[ELEMENT]) throw new Error(JSON.stringify(found))
      return found[ELEMENT]
    } catch (error) { if (i === 599) throw error; await sleep(50) }
  }
  throw new Error(`no ${css}`)
}
const type = (host, id, text) => host.wd.send('POST', `/element/${id}/value`, { text })
const click = (host, id) => host.wd.send('POST', `/element/${id}/click`, {})

async function until(host, what, script, ...args) {
  for (let i = 0; i < 1200; ++i) {
    if (await host.execute(script, ...args)) return
    await sleep(20)
  }
  throw new Error(`timed out waiting for ${what}`)
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]
const p95 = (v) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(v.length * 0.95))]

// The content port is fixed: another run on this machine may hold it a while.
async function startWhenPortFree(env) {
  for (let i = 0; ; ++i) {
    try {
      return await Host.start({ env })
    } catch (error) {
      if (i === 60 || !/already in use/.test(error.message)) throw error
      await sleep(5000)
    }
  }
}

async function run(config, bo) {
  // NAME=VALUE words in capitals go to the environment (the engine's
  // processes inherit it), the others to ORVELIN_ENGINE.
  const words = config.split(/\s+/).filter(Boolean)
  const isEnv = (w) => /^[A-Z_][A-Za-z0-9_]*=/.test(w)
  const env = Object.fromEntries(words.filter(isEnv).map((w) => w.split(/=(.*)/s).slice(0, 2)))
  env.ORVELIN_ENGINE = words.filter((w) => !isEnv(w)).join(' ')
  const host = await startWhenPortFree(env)
  try {
    // the demo back-office of this run, as a shop would set it on the terminal
    // (once the screen has stored its own record, which would replace ours)
    await until(host, 'the sign-in form', `return document.querySelector('.login-captcha') !== null`)
    await sleep(500)
    await host.execute(`const s = JSON.parse(localStorage.getItem('store') || '{}')
      localStorage.setItem('store', JSON.stringify({ ...s, url: arguments[0] })); location.reload(); return 1`, bo.url)
    try {
      await until(host, 'the captcha', `return document.querySelector('.login-captcha')?.src.startsWith('data:image/png')`)
    } catch (error) {
      console.error(host.lines.map((l) => l.line).join('\n'))
      throw error
    }
    await sleep(SETTLE_MS)
    const idle = measure(host.proc.pid)

    await type(host, await element(host, 'input[placeholder="请输入用户账号"]'), 'demo')
    await type(host, await element(host, 'input[placeholder="请输入用户密码"]'), 'demo123')
    await type(host, await element(host, 'input[placeholder="请输入验证码"]'), CAPTCHA.toLowerCase())
    const submit = await element(host, '.login-submit')
    const signInStart = performance.now()
    await click(host, submit)
    await until(host, 'the goods', `return document.querySelectorAll('.goods-card').length > 0`)
    const signIn = performance.now() - signInStart

    // Keys typed into the scan box through WebDriver, as a keyboard scanner
    // types them; the row is awaited inside the page (one round trip).
    const box = await element(host, '.pos-goods__search input.el-input__inner')
    const scans = []
    let count = 0
    // plain goods: a scan adds each as one row
    for (const i of demoGoods('plain').slice(0, ROWS)) {
      const start = performance.now()
      await type(host, box, goodsCode(i) + '\uE007')
      ++count
      const seen = await host.executeAsync(`const [n, done] = arguments
        const end = Date.now() + 20000
        const look = () => document.querySelectorAll('.row-card').length === n ? done(true)
          : Date.now() > end ? done(false) : requestAnimationFrame(look)
        look()`, count)
      if (!seen) throw new Error(`row ${count} did not appear`)
      scans.push(performance.now() - start)
    }
    await sleep(SETTLE_MS)
    const sale = measure(host.proc.pid)
    return { idle, sale, signIn, scan: { median: median(scans), p95: p95(scans), first: scans.slice(0, 10), last: scans.slice(-10) } }
  } finally {
    await host.stop()
  }
}

// The bare window with its one input, settled as long as the terminal.
async function floorFigure() {
  if (!existsSync(FLOOR)) return null
  await originPortFree()
  const profile = mkdtempSync(join(tmpdir(), 'orvelin-floor-'))
  const proc = spawn(FLOOR, [], { env: { ...process.env, ORVELIN_DATA_DIR: profile }, stdio: ['ignore', 'pipe', 'inherit'] })
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the floor window showed no focused input in 60 s')), 60000)
      proc.stdout.on('data', (d) => { if (/input focused at/.test(String(d))) { clearTimeout(timer); resolve() } })
      proc.on('exit', () => reject(new Error('the floor window ended')))
    })
    await sleep(SETTLE_MS)
    return measure(proc.pid)
  } finally {
    proc.kill('SIGTERM')
    await new Promise((resolve) => proc.exitCode !== null ? resolve() : proc.on('exit', resolve))
    rmSync(profile, { recursive: true, force: true })
  }
}

const dir = mkdtempSync(join(tmpdir(), 'orvelin-memory-'))
const { printer, bo } = await startShop({ dir, origin: ORIGIN })
try {
  console.log(`PSS in MB of the terminal and its processes; sale of ${ROWS} rows; settle ${SETTLE_MS} ms before each figure`)
  const summary = []
  const results = []
  for (const config of CONFIGS) {
    const r = await run(config, bo)
    results.push([config, r])
    const label = config || '(program settings)'
    console.log(`\n[${label}]`)
    console.log(`  idle on sign-in: ${formatPss(r.idle)}`)
    console.log(`  ${ROWS}-row sale:   ${formatPss(r.sale)}${ROWS === 300 ? `  (goal <= 340 MB total) ${r.sale.total <= 340 ? 'ok' : 'OVER'}` : ''}`)
    console.log(`  sign-in click -> goods shown: ${r.signIn.toFixed(0)} ms; scan -> row (through WebDriver): ` +
                `median ${r.scan.median.toFixed(0)} ms, p95 ${r.scan.p95.toFixed(0)} ms`)
    summary.push(`| ${label} | ${r.idle.total.toFixed(0)} | ${r.sale.total.toFixed(0)} | ${r.sale.UI.toFixed(0)} | ` +
                 `${(r.sale.WebKitWebProcess ?? 0).toFixed(0)} | ${(r.sale.WebKitNetworkProcess ?? 0).toFixed(0)} | ` +
                 `${r.signIn.toFixed(0)} | ${r.scan.median.toFixed(0)} / ${r.scan.p95.toFixed(0)} |`)
  }
  const floor = await floorFigure()
  if (floor) {
    console.log(`\n[floor: bare window, one page with one focused input]`)
    console.log(`  ${formatPss(floor)}`)
    for (const [config, r] of results) {
      console.log(`  ${config || '(program settings)'}: idle ${(r.idle.total / floor.total).toFixed(2)} × the floor, ` +
                  `${ROWS}-row sale ${(r.sale.total / floor.total).toFixed(2)} ×`)
    }
  } else console.log(`\n(no floor figure: ${FLOOR} is not built)`)
  console.log('\n| settings | idle total | sale total | UI | web | network | sign-in ms | scan ms median / p95 |')
  console.log('|---|---|---|---|---|---|---|---|')
  for (const line of summary) console.log(line)
} finally {
  await bo.stop()
  await printer.stop()
  rmSync(dir, { recursive: true, force: true })
}
