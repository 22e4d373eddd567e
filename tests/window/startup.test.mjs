// Start-up of the real program under Xvfb: who holds the content origin, a
// second start, and a foreign server answering the origin.
import { execFileSync, spawn } from 'node:child_process'
import { createServer } from 'node:http'
import { createServer as createTcpServer } from 'node:net'
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, removeTree, until, xWindowsOf } from './harness.mjs'

const TESTHOST = process.env.ORVELIN_TESTHOST

// The test host started by hand, as a cashier's double-click would, with its
// stdout lines and stderr kept.
function startProgram(env = {}) {
  const proc = spawn(TESTHOST, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
  const run = { proc, lines: [], stderr: '' }
  run.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })))
  proc.stderr.on('data', (d) => { run.stderr += d })
  let buffered = ''
  proc.stdout.on('data', (d) => {
    buffered += d
    const parts = buffered.split('\n')
    buffered = parts.pop()
    run.lines.push(...parts)
  })
  return run
}

const listening = (server, port, address) => new Promise((resolve, reject) => {
  server.once('error', reject)
  server.listen(port, address, resolve)
})

const activeWindow = () => Number(execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { encoding: 'utf8' }).match(/0x[0-9a-f]+/)?.[0])
const windowState = (id) => execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8' })

describe('start-up', () => {
  for (const address of ['127.0.0.1', '::1']) {
    test(`a program holding ${address}:47815 makes the terminal say so in a box, then end with 101 and one line`, async () => {
      // takes connections and never answers
      const held = new Set()
      const squatter = createTcpServer((socket) => { held.add(socket); socket.on('error', () => {}) })
      await listening(squatter, 47815, address)
      const profile = mkdtempSync(join(tmpdir(), 'orvelin-startup-'))
      const run = startProgram({ ORVELIN_DATA_DIR: profile })
      try {
        await until('the box', () => {
          if (run.proc.exitCode !== null) throw new Error(`ended with ${run.proc.exitCode} without a box: ${run.stderr}`)
          return run.lines.includes('orvelin-testhost: message box: 收银程序已在运行，或端口 47815 被其他程序占用') &&
            xWindowsOf(run.proc.pid).length === 1
        }, 20000)
        await sleep(500)
        assert.equal(run.proc.exitCode, null, 'the box waits for the cashier')
        const [box] = xWindowsOf(run.proc.pid)
        execFileSync('xdotool', ['windowactivate', '--sync', box])
        execFileSync('xdotool', ['key', '--clearmodifiers', 'Return'])
        assert.deepEqual(await run.exited, { code: 101, signal: null })
        const where = address === '::1' ? '\\[::1\\]' : '127\\.0\\.0\\.1'
        assert.match(run.stderr, new RegExp(`^error while running the application: cannot serve http://orvelin\\.localhost:47815: ${where}:47815: .*\\n$`))
      } finally {
        if (run.proc.exitCode === null) run.proc.kill('SIGKILL')
        await run.exited
        for (const socket of held) socket.destroy()
        await new Promise((resolve) => squatter.close(resolve))
        await removeTree(profile)
      }
    })
  }

  test('a second start brings the running window to the front and ends with 0', async () => {
    const profile = mkdtempSync(join(tmpdir(), 'orvelin-startup-'))
    const first = await Host.start({ profile })
    try {
      const id = first.xWindow()
      execFileSync('xdotool', ['windowminimize', '--sync', id])
      await until('the window to be minimized', () => /_NET_WM_STATE_HIDDEN/.test(windowState(id)), 10000)
      const second = startProgram({ ORVELIN_DATA_DIR: profile })
      const ended = await Promise.race([second.exited, sleep(15000).then(() => ({ timeout: true }))])
      if (ended.timeout) second.proc.kill('SIGKILL')
      assert.deepEqual(ended, { code: 0, signal: null }, second.stderr)
      assert.equal(second.stderr, '')
      await until('the first window in front', () => activeWindow() === Number(id) && !/_NET_WM_STATE_HIDDEN/.test(windowState(id)), 10000)
      assert.equal(first.proc.exitCode, null, 'the first one runs on')
      assert.deepEqual(await first.invoke('os.platform', {}), { status: 'fulfilled', value: 'linux' })
    } finally {
      await first.stop()
      await removeTree(profile)
    }
  })

  test('a document another server sends for the origin never gets the bridge', async () => {
    // The test host holds 127.0.0.1 only; the foreign server answers [::1]:47815,
    // the address the web view tries first.
    const reports = []
    const requested = []
    const foreign = createServer((req, res) => {
      requested.push(req.url)
      if (req.url === '/report') {
        let body = ''
        req.on('data', (d) => { body += d })
        req.on('end', () => { reports.push(body); res.end() })
        return
      }
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' })
      res.end(`<!doctype html><script>
        const report = (what) => fetch('/report', { method: 'POST', body: JSON.stringify(what) })
        report({ internals: typeof window.__HOST_INTERNALS__ })
        if (window.__HOST_INTERNALS__) window.__HOST_INTERNALS__.invoke('journal.read', { server: 's', user: 'u', name: 'sale' })
          .then((value) => report({ call: 'answered', value }), (error) => report({ call: 'refused', error: String(error) }))
      </script>`)
    })
    await listening(foreign, 47815, '::1')
    const profile = mkdtempSync(join(tmpdir(), 'orvelin-startup-'))
    const run = startProgram({ ORVELIN_DATA_DIR: profile, ORVELIN_LISTEN: '127.0.0.1' })
    try {
      await until('the foreign server to be asked for the start document', () => {
        if (run.proc.exitCode !== null) throw new Error(`ended with ${run.proc.exitCode}: ${run.stderr}`)
        return requested.includes('/index.html')
      }, 30000)
      await sleep(3000)
      assert.deepEqual(reports, [], 'no script of the foreign document ran')
      assert.match(run.stderr, /refused a document that the terminal did not serve: http:\/\/orvelin\.localhost:47815\/index\.html/)
      assert.equal(run.proc.exitCode, null)
    } finally {
      run.proc.kill('SIGTERM')
      await run.exited
      foreign.closeAllConnections()
      await new Promise((resolve) => foreign.close(resolve))
      await removeTree(profile)
    }
  })
})
