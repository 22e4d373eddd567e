// Starts orvelin-testhost on the display of this run, attaches WebKitWebDriver
// to it and offers a small WebDriver client over plain fetch.
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'

export const ORIGIN = 'http://orvelin.localhost:47815'
const TESTHOST = process.env.ORVELIN_TESTHOST
const DRIVER = process.env.ORVELIN_WEBDRIVER ?? 'WebKitWebDriver'

export async function freePort() {
  const server = createServer()
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return port
}

export async function until(what, probe, ms = 60000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await probe()
    if (value) return value
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(50)
  }
}

// The child processes of `pid`, read from /proc (a few ms sooner than ps,
// which matters to a kill timed against the screen); ps where the kernel
// does not list them.
function childrenOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').map(Number).filter(Boolean))
  } catch {
    return execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' }).split('\n').map(Number).filter(Boolean)
  }
}

// The X windows of a process in mapping order (its main window first).
export function xWindowsOf(pid) {
  const list = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST'], { encoding: 'utf8' })
  // a window may go away between the list and the question about it
  const ownedBy = (id) => {
    try {
      return execFileSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim().endsWith(` ${pid}`)
    } catch {
      return false
    }
  }
  return (list.match(/0x[0-9a-f]+/g) ?? []).filter(ownedBy)
}

// Closes a window the way its close button does: through the window manager.
export function closeWindow(id) {
  execFileSync('xdotool', ['windowactivate', '--sync', id])
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'])
}

// Removes a profile folder; the engine's helper processes may still be
// writing to it for a moment after the program ended.
export async function removeTree(dir) {
  for (let i = 0; ; ++i) {
    try {
      rmSync(dir, { recursive: true, force: true })
      return
    } catch (error) {
      if (i === 100) return console.error(`could not remove ${dir}: ${error.message}`)
      await sleep(100)
    }
  }
}

class WebDriver {
  constructor(base) { this.base = base }
  async send(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message}`)
    return json.value
  }
}

// A running terminal test host with a WebDriver session on its window.
// A picture of the terminal's window: how many colours it has, and how dark
// the strip is where the top of the window's own notice stands (0 black, 1 white).
// keep: the file stays, named in `file`, for the caller to compare and remove.
let shots = 0
export function windowPicture(window, { keep = false } = {}) {
  const file = join(tmpdir(), `orvelin-shot-${process.pid}-${shots++}.png`)
  execFileSync('import', ['-window', window, file], { timeout: 15000 })
  const colours = Number(execFileSync('convert', [file, '-format', '%k', 'info:'], { encoding: 'utf8' }))
  const notice = Number(execFileSync('convert', [file, '-gravity', 'center', '-crop', '160x8+0-27', '+repage',
    '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' })) < 0.4
  if (!keep) rmSync(file, { force: true })
  return { colours, notice, ...(keep ? { file } : {}) }
}

// How many pixels two pictures of the window differ in (beyond a little
// shading), and how many they have.
export function pixelsApart(a, b) {
  let out
  try {
    out = execFileSync('compare', ['-metric', 'AE', '-fuzz', '10%', a, b, 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })
  } catch (error) {
    out = String(error.stderr ?? '')
  }
  const size = execFileSync('identify', ['-format', '%w %h', a], { encoding: 'utf8' }).split(' ').map(Number)
  return { apart: Number.parseFloat(out) || 0, of: size[0] * size[1] }
}

export class Host {
  // env: extra environment of the program; binary: another build of the test
  // host; profile: a profile folder of the caller's to use (and keep); group:
  // the program leads a process group of its own, so that kill({ group })
  // can take it with its engine processes at once.
  static async start({ env = {}, binary = TESTHOST, profile, group = false } = {}) {
    const host = new Host()
    host.env = env
    host.binary = binary
    host.ownProfile = profile
    host.group = group
    try {
      await host.#start()
    } catch (error) {
      await host.stop()
      throw error
    }
    return host
  }

  lines = []  // stdout of the host, console messages included

  async #start() {
    if (!this.binary) throw new Error('ORVELIN_TESTHOST is not set')
    this.profile = this.ownProfile ?? mkdtempSync(join(tmpdir(), 'orvelin-window-'))
    const inspector = await freePort()
    this.proc = spawn(this.binary, [], {
      env: { ...process.env, ...this.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, ORVELIN_DATA_DIR: this.profile },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: this.group,
    })
    this.startedAt = performance.now()
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })))
    this.stderr = ''
    this.proc.stderr.on('data', (d) => { this.stderr += d })
    let buffered = ''
    this.proc.stdout.on('data', (d) => {
      buffered += d
      const parts = buffered.split('\n')
      buffered = parts.pop()
      for (const line of parts) this.lines.push({ at: performance.now() - this.startedAt, line })
    })
    await until('the start document', async () => {
      if (this.proc.exitCode !== null) throw new Error(`host ended with ${this.proc.exitCode}: ${this.stderr}`)
      return this.lines.some((l) => l.line.startsWith('orvelin-testhost: load finished'))
    })

    const port = await freePort()
    this.driver = spawn(DRIVER, [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { stdio: 'ignore' })
    this.root = new WebDriver(`http://127.0.0.1:${port}`)
    await until('WebKitWebDriver', () => this.root.send('GET', '/status').then((s) => s.ready, () => false))
    await this.newSession()
  }

  // A session on the window's view; the driver ends the old one when the web
  // process it drove has ended.
  async newSession() {
    if (this.wd) await this.wd.send('DELETE', '').catch(() => {})
    let last
    const session = await until('a WebDriver session', () =>
      this.root.send('POST', '/session', { capabilities: { alwaysMatch: {} } }).catch((error) => { last = error; return null }))
      .catch((error) => { throw new Error(`${error.message}: ${last?.message}`) })
    this.wd = new WebDriver(`${this.root.base}/session/${session.sessionId}`)
  }

  // The engine's live web processes of the program (children named
  // WebKitWebProcess; the name is cut at 15 characters), by pid.
  webProcesses() {
    const out = execFileSync('ps', ['-o', 'pid=,stat=,comm=', '--ppid', String(this.proc.pid)], { encoding: 'utf8' })
    return out.split('\n').map((l) => l.trim().split(/\s+/))
      .filter(([, stat, comm]) => comm?.startsWith('WebKitWebProc') && !stat.startsWith('Z')).map(([pid]) => Number(pid))
  }

  // Runs a script in the top-level document; async scripts get `done` as last argument.
  execute(script, ...args) { return this.wd.send('POST', '/execute/sync', { script, args }) }
  executeAsync(script, ...args) { return this.wd.send('POST', '/execute/async', { script, args }) }
  url() { return this.wd.send('GET', '/url') }

  // A click of the mouse at a place in the viewport ({ x, y }): pointer
  // actions, so the driver hands out and keeps no element.
  clickAt({ x, y }) {
    return this.wd.send('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x, y, origin: 'viewport', duration: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] })
  }

  // A real click (a user gesture for the page) on the first element matching
  // `css`; in the inline frame matching `frame` when given.
  async click(css, { frame } = {}) {
    const find = (selector) => this.wd.send('POST', '/element', { using: 'css selector', value: selector })
    try {
      if (frame) await this.wd.send('POST', '/frame', { id: await find(frame) })
      const element = await find(css)
      await this.wd.send('POST', `/element/${Object.values(element)[0]}/click`, {})
    } finally {
      if (frame) await this.wd.send('POST', '/frame', { id: null }).catch(() => {})
    }
  }

  // Resolves with { status, value } | { status, reason } of the bridge call.
  invoke(key, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST_INTERNALS__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ status: 'fulfilled', value }), (reason) => done({ status: 'rejected', reason: String(reason) }))`,
      key, args)
  }

  xWindows() { return xWindowsOf(this.proc.pid) }

  xWindow() { return this.xWindows()[0] ?? null }

  async waitExit(ms = 20000) {
    const timer = sleep(ms).then(() => ({ timeout: true }))
    return Promise.race([this.exited, timer])
  }

  // SIGKILL to the program, or to its whole process group (a power cut as far
  // as the program can tell); resolves once its engine processes are gone too,
  // so the next run has the profile to itself.
  async kill({ group = false } = {}) {
    if (group && !this.group) throw new Error('kill({ group }) needs Host.start({ group: true })')
    const children = childrenOf(this.proc.pid)
    // when the signal went out, for a test that kills at a moment of its choosing
    this.killedAt = Date.now()
    process.kill(group ? -this.proc.pid : this.proc.pid, 'SIGKILL')
    await this.exited
    // a zombie counts as gone: nobody may reap it in a container
    const gone = (pid) => {
      try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z')
      } catch {
        return true
      }
    }
    await until('the engine processes to end', () => children.every(gone))
    await this.stop()
  }

  async stop() {
    for (const child of [this.proc, this.driver]) {
      if (!child || child.exitCode !== null || child.signalCode !== null) continue
      const gone = new Promise((resolve) => child.on('exit', resolve))
      child.kill('SIGTERM')
      await gone
    }
    if (this.profile && !this.ownProfile) await removeTree(this.profile)
  }
}
