// Process start -> first paint of the start document, for orvelin-testhost.
// Each run spawns the program on a fresh private profile and reads its
// stdout markers; the first contentful paint comes from the page's own paint
// timing (wall clock), the others from the arrival of the host's lines.
import { spawn } from 'node:child_process'
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { removeTree } from '../../tests/window/harness.mjs'

const host = process.env.ORVELIN_TESTHOST
const runs = Number(process.env.RUNS ?? 5)
if (!host) throw new Error('ORVELIN_TESTHOST is not set')

function once() {
  return new Promise((resolve, reject) => {
    const profile = mkdtempSync(join(tmpdir(), 'orvelin-bench-'))
    const startWall = Date.now()
    const start = performance.now()
    const proc = spawn(host, [], { env: { ...process.env, ORVELIN_DATA_DIR: profile }, stdio: ['ignore', 'pipe', 'ignore'] })
    const marks = {}
    let buffered = ''
    const timer = setTimeout(() => proc.kill('SIGTERM'), 30000)
    proc.stdout.on('data', (d) => {
      buffered += d
      const lines = buffered.split('\n')
      buffered = lines.pop()
      for (const line of lines) {
        const now = performance.now() - start
        if (line.startsWith('orvelin-testhost: first draw')) marks.firstDraw ??= now
        if (line.startsWith('orvelin-testhost: load finished')) marks.loadFinished ??= now
        const paint = /first contentful paint at ([\d.]+)/.exec(line)
        if (paint && Number(paint[1]) > 0) marks.firstContentfulPaint = Number(paint[1]) - startWall
        if (line.includes('first contentful paint')) proc.kill('SIGTERM')
      }
    })
    proc.on('exit', async () => {
      clearTimeout(timer)
      await removeTree(profile)
      if (marks.loadFinished === undefined) reject(new Error('the start document did not load'))
      else resolve(marks)
    })
  })
}

const results = []
for (let i = 0; i < runs; ++i) results.push(await once())

const stat = (key) => {
  const v = results.map((r) => r[key]).filter((x) => x !== undefined).sort((a, b) => a - b)
  if (!v.length) return 'n/a'
  return `median ${v[Math.floor(v.length / 2)].toFixed(0)} ms  min ${v[0].toFixed(0)}  max ${v.at(-1).toFixed(0)}`
}
console.log(`orvelin-testhost start-up over ${runs} runs (fresh profile each, process spawn = 0):`)
console.log(`  first draw of the view after commit: ${stat('firstDraw')}`)
console.log(`  first contentful paint (page):       ${stat('firstContentfulPaint')}`)
console.log(`  load event finished:                 ${stat('loadFinished')}`)
