// Start-up of the window, side by side with its floor, in one run:
//   orvelin-testhost: process spawn -> sign-in form interactive (the account
//     field enabled, laid out and focused), through the real listener;
//   orvelin-floor: a bare WebKitGTK window whose one page holds one focused
//     input, served the same way.
// Runs alternate (floor, terminal, floor, ...), each on a fresh private
// profile; RUNS=n pairs (default 7). WARM=1 adds runs of the terminal on a
// profile kept from a first start (the shop's every-morning start).
// ORVELIN_TESTHOST_BEFORE=<another build of the test host> adds it to the
// alternation, to compare two builds in one run. Prints figures only.
import { spawn } from 'node:child_process'
import { originPortFree } from './port.mjs'
import { mkdtempSync } from 'node:fs'
import { tmpdir, loadavg, cpus } from 'node:os'
import { join } from 'node:path'
import { removeTree } from '../../tests/window/harness.mjs'

const host = process.env.ORVELIN_TESTHOST
const floor = process.env.ORVELIN_FLOOR
const before = process.env.ORVELIN_TESTHOST_BEFORE
const runs = Number(process.env.RUNS ?? 7)
if (!host || !floor) throw new Error('ORVELIN_TESTHOST and ORVELIN_FLOOR must be set')

// One start of `binary`; resolves with its marks in ms after the spawn.
async function once(binary, profile) {
  await originPortFree()
  return start(binary, profile)
}

function start(binary, profile) {
  return new Promise((resolve) => {
    const startWall = Date.now()
    const start = performance.now()
    const proc = spawn(binary, [], { env: { ...process.env, ORVELIN_DATA_DIR: profile }, stdio: ['ignore', 'pipe', 'pipe'] })
    let errors = ''
    proc.stderr.on('data', (d) => { errors += d })
    const marks = {}
    let buffered = ''
    const timer = setTimeout(() => proc.kill('SIGTERM'), 60000)
    // the paint marks may be printed after the focus: wait for them a while
    let grace = null
    const done = () => {
      if (marks.interactive === undefined && grace === null) return
      if (grace === null) grace = setTimeout(() => proc.kill('SIGTERM'), 3000)
      if (marks.firstDraw !== undefined && marks.firstContentfulPaint !== undefined) proc.kill('SIGTERM')
    }
    proc.stdout.on('data', (d) => {
      buffered += d
      const lines = buffered.split('\n')
      buffered = lines.pop()
      for (const line of lines) {
        const now = performance.now() - start
        if (/: first draw/.test(line)) marks.firstDraw ??= now
        if (/: load finished/.test(line)) marks.loadFinished ??= now
        const paint = /first contentful paint at ([\d.]+)/.exec(line)
        if (paint && Number(paint[1]) > 0) marks.firstContentfulPaint = Number(paint[1]) - startWall
        const ready = /input focused at ([\d.]+)/.exec(line)
        if (ready) {
          if (Number(ready[1]) > 0) marks.interactive = Number(ready[1]) - startWall
          else proc.kill('SIGTERM')
        }
        done()
      }
    })
    proc.on('exit', () => {
      clearTimeout(timer)
      clearTimeout(grace)
      // a run without the mark counts as missing (the machine may be shared)
      if (marks.interactive === undefined) console.error(`${binary}: no focused input within 60 s ${errors.slice(-300)}`)
      resolve(marks)
    })
  })
}

async function fresh(binary) {
  const profile = mkdtempSync(join(tmpdir(), 'orvelin-bench-'))
  try {
    return await once(binary, profile)
  } finally {
    await removeTree(profile)
  }
}

const results = { floor: [], host: [], before: [], warm: [] }
for (let i = 0; i < runs; ++i) {
  results.floor.push(await fresh(floor))
  if (before) results.before.push(await fresh(before))
  results.host.push(await fresh(host))
}
if (process.env.WARM === '1') {
  const profile = mkdtempSync(join(tmpdir(), 'orvelin-bench-'))
  try {
    await once(host, profile)
    for (let i = 0; i < runs; ++i) results.warm.push(await once(host, profile))
  } finally {
    await removeTree(profile)
  }
}

const sorted = (list, key) => list.map((r) => r[key]).filter((x) => x !== undefined).sort((a, b) => a - b)
const median = (v) => v[Math.floor(v.length / 2)]
const stat = (list, key) => {
  const v = sorted(list, key)
  if (!v.length) return 'n/a'
  return `median ${median(v).toFixed(0)} ms  min ${v[0].toFixed(0)}  max ${v.at(-1).toFixed(0)}`
}
console.log(`window start-up, ${runs} alternating runs each (fresh profile, process spawn = 0)`)
console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`)
console.log('floor (bare window, one focused input):')
console.log(`  load event finished:          ${stat(results.floor, 'loadFinished')}`)
console.log(`  input focused:                ${stat(results.floor, 'interactive')}`)
const report = (title, list) => {
  console.log(title)
  console.log(`  first draw after commit:      ${stat(list, 'firstDraw')}`)
  console.log(`  first contentful paint:       ${stat(list, 'firstContentfulPaint')}`)
  console.log(`  load event finished:          ${stat(list, 'loadFinished')}`)
  console.log(`  sign-in form interactive:     ${stat(list, 'interactive')}`)
  // the start document's placeholder is seen only when something is painted before the form
  const shown = list.filter((r) => r.firstContentfulPaint !== undefined && r.interactive !== undefined && r.firstContentfulPaint < r.interactive - 17).length
  console.log(`  placeholder painted:          ${shown} of ${list.length} runs, a frame or more before the form`)
  const ratio = median(sorted(list, 'interactive')) / median(sorted(results.floor, 'interactive'))
  console.log(`  ratio to the floor (medians): ${ratio.toFixed(2)}  (goal <= 1.50)  ${ratio <= 1.5 ? 'ok' : 'OVER'}`)
}
if (before) report(`terminal, before (${before}):`, results.before)
report('terminal (orvelin-testhost):', results.host)
if (results.warm.length) console.log(`  same, kept profile (warm):    ${stat(results.warm, 'interactive')}`)
