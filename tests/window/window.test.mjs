// The real terminal window under Xvfb + openbox, driven through WebKitWebDriver.
import { execFileSync, spawn } from 'node:child_process'
import { createServer } from 'node:http'
import { connect } from 'node:net'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { Host, ORIGIN, closeWindow, freePort, removeTree, until, xWindowsOf } from './harness.mjs'

// A page of another origin that tries every way it has to reach the host.
const PROBE = `<!doctype html><script>
const r = {}
try { parent.__HOST_INTERNALS__.invoke('process.exit', { code: 7 }); r.parentInternals = 'reached' } catch { r.parentInternals = 'blocked' }
try { parent.document.dispatchEvent(new CustomEvent('probe')); r.parentDocument = 'reached' } catch { r.parentDocument = 'blocked' }
r.ownInternals = typeof window.__HOST_INTERNALS__
r.ownOsInfo = typeof window.__HOST_OS_INFO__
r.handler = typeof window.webkit?.messageHandlers?.orvelin
parent.postMessage({ id: 1, key: 'process.exit', args: { code: 7 } }, '*')
parent.postMessage(JSON.stringify({ id: 1, key: 'process.exit', args: { code: 7 } }), '*')
parent.postMessage({ probe: r }, '*')
</script>`

// A page of another origin (so without the content's script policy, which a
// file made by the content itself inherits) that opens a file whose scripts
// would rename it.
const MAKER = `<!doctype html><script>
const page = '<title>Inert</title><script>document.title = "Ran"<' + '/script>' +
  '<img src="/missing.png" onerror="document.title = \\'Ran\\'"><body onload="document.title = \\'Ran\\'">'
open(URL.createObjectURL(new Blob([page], { type: 'text/html' })), '_blank')
</script>`

// A page of another origin that, without any click, asks for 20 outside
// windows, blank windows from data: addresses and a link's new window.
const FLOOD = `<!doctype html><a id="link" href="/from-link" target="_blank">x</a><script>
for (let i = 0; i < 20; ++i) open(location.origin + '/flood-' + i, '_blank', i % 2 ? 'noopener' : '')
for (let i = 0; i < 3; ++i) open('data:text/html,<title>Blank</title>', '_blank')
document.getElementById('link').click()
open('Vantrel://run', '_blank', 'noopener')
parent.postMessage({ flooded: true }, '*')
</script>`

// Links of an embedded page: a new window, and the whole terminal moved to
// an address that redirects to a data: page.
const LINKS = `<!doctype html><body style="margin:0">
<a id="blank" href="/from-frame-click" target="_blank" style="display:block;height:40px">new window</a>
<a id="top" href="/to-data" target="_top" style="display:block;height:40px">top</a></body>`

const PAGES = { '/maker.html': MAKER, '/flood.html': FLOOD, '/links.html': LINKS }

// A button on top of the terminal whose click runs `code`.
function addButton(host, code) {
  return host.execute(`document.getElementById('orvelin-test-button')?.remove()
    const button = document.createElement('button')
    button.id = 'orvelin-test-button'
    button.textContent = 'test'
    button.style.cssText = 'position:fixed;right:0;bottom:0;width:120px;height:40px;z-index:99999'
    button.onclick = () => { ${code} }
    document.body.appendChild(button)`)
}

async function otherOrigin() {
  const requested = []
  const server = createServer((req, res) => {
    requested.push(req.url)
    if (req.url === '/to-data') {
      res.writeHead(302, { location: 'data:text/html,<title>Gone</title><p>not the terminal' })
      return res.end()
    }
    res.writeHead(200, { 'content-type': 'text/html' })
    res.end(PAGES[req.url] ?? PROBE)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requested,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r) }),
  }
}

// A system browser for the program's environment that only notes the
// addresses it is asked to open. It would take custom schemes too, so that
// only the program decides which of those reach it.
const SCHEMES = ['http', 'https', 'vantrel', 'mailto', 'orvelin-other']
function fakeBrowser() {
  const dir = mkdtempSync(join(tmpdir(), 'orvelin-browser-'))
  const log = join(dir, 'opened')
  mkdirSync(join(dir, 'data', 'applications'), { recursive: true })
  mkdirSync(join(dir, 'config'))
  writeFileSync(join(dir, 'open.sh'), `#!/bin/sh\necho "$1" >> '${log}'\n`, { mode: 0o755 })
  writeFileSync(join(dir, 'data', 'applications', 'orvelin-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${join(dir, 'open.sh')} %u\n` +
    `MimeType=${SCHEMES.map((s) => `x-scheme-handler/${s};`).join('')}\n`)
  writeFileSync(join(dir, 'config', 'mimeapps.list'), '[Default Applications]\n' +
    SCHEMES.map((s) => `x-scheme-handler/${s}=orvelin-test-browser.desktop\n`).join(''))
  return {
    env: { XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config') },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  }
}

describe('main window', () => {
  let host
  let other
  let browser
  before(async () => {
    other = await otherOrigin()
    browser = fakeBrowser()
    host = await Host.start({ env: browser.env })
  })
  after(async () => {
    await host?.stop()
    await other?.close()
    browser?.remove()
  })

  test('the start document loads on the content origin without a policy violation', async () => {
    assert.equal(new URL(await host.url()).origin, ORIGIN)
    const violations = host.lines.filter((l) => /SECURITY ERROR|Content Security Policy/.test(l.line))
    assert.deepEqual(violations, [])
  })

  test('OS facts are a frozen, read-only object', async () => {
    const seen = await host.execute(`
      const d = Object.getOwnPropertyDescriptor(window, '__HOST_OS_INFO__')
      try { window.__HOST_OS_INFO__ = {} } catch {}
      try { window.__HOST_OS_INFO__.platform = 'windows' } catch {}
      return { writable: d.writable, configurable: d.configurable, frozen: Object.isFrozen(d.value),
               info: window.__HOST_OS_INFO__ }`)
    assert.equal(seen.writable, false)
    assert.equal(seen.configurable, false)
    assert.equal(seen.frozen, true)
    assert.equal(seen.info.platform, 'linux')
    assert.equal(seen.info.os_type, 'linux')
    assert.equal(seen.info.family, 'unix')
    assert.equal(seen.info.eol, '\n')
    assert.equal(seen.info.exe_extension, '')
    assert.match(seen.info.version, /^\d+\.\d+/)
  })

  test('commands answer through the bridge', async () => {
    const cases = [
      ['os.platform', {}, { status: 'fulfilled', value: 'linux' }],
      ['greet', { name: 'Ada' }, { status: 'fulfilled', value: "Hello, Ada! You've been greeted from Vorlund!" }],
      ['os.hostname', {}, { status: 'rejected', reason: 'Command os.hostname not allowed by ACL' }],
      ['nothing', {}, { status: 'rejected', reason: 'Command nothing not found' }],
      ['process.exit', {}, { status: 'rejected',
        reason: 'invalid arguments for command process.exit: missing required argument `code`' }],
      ['process.exit', { code: 'zero' }, { status: 'rejected',
        reason: 'invalid arguments for command process.exit: argument `code` must be a 32-bit signed integer' }],
    ]
    for (const [key, args, expected] of cases) assert.deepEqual(await host.invoke(key, args), expected, key)
    assert.equal(host.proc.exitCode, null, 'refused calls leave the program running')
  })

  test('journal commands answer once the work is done, off the window thread', async () => {
    const key = { server: 'http://10.0.0.5:8080', user: '7', name: 'held' }
    const cases = [
      ['journal.read', key, { status: 'fulfilled', value: { value: null, corrupt: false } }],
      ['journal.write', { ...key, value: '[{"rows":3}]' }, { status: 'fulfilled', value: null }],
      ['journal.read', key, { status: 'fulfilled', value: { value: '[{"rows":3}]', corrupt: false } }],
      ['journal.write', { ...key, name: 'notes', value: '{}' },
        { status: 'rejected', reason: 'journal entry notes is not known' }],
      ['journal.write', { ...key, value: '{' }, { status: 'rejected', reason: 'journal entry held is not JSON text' }],
    ]
    for (const [k, args, expected] of cases) assert.deepEqual(await host.invoke(k, args), expected, k)
    const file = join(host.profile, 'data/journal/http%3A%2F%2F10%2E0%2E0%2E5%3A8080/7/held.json')
    assert.equal(readFileSync(file, 'utf8'), '[{"rows":3}]')
    assert.equal(statSync(file).mode & 0o777, 0o600)
  })

  test('concurrent calls each settle their own promise', async () => {
    const values = await host.executeAsync(`
      const done = arguments[arguments.length - 1]
      const names = Array.from({ length: 20 }, (_, i) => 'n' + i)
      Promise.all(names.map((name) => __HOST_INTERNALS__.invoke('greet', { name }))).then(done)`)
    assert.deepEqual(values, Array.from({ length: 20 }, (_, i) => `Hello, n${i}! You've been greeted from Vorlund!`))
  })

  test('the window opens maximized', async () => {
    const id = host.xWindow()
    assert.ok(id, 'the window is managed')
    const state = execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8' })
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_VERT/)
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_HORZ/)
    const width = (out) => Number(/Width: (\d+)/.exec(out)[1])
    const screen = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' })
    const win = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })
    assert.equal(width(win), width(screen))
    assert.match(execFileSync('xprop', ['-id', id, 'WM_NAME'], { encoding: 'utf8' }), /"Orvelin"/)
    assert.match(execFileSync('xprop', ['-id', id, '_NET_WM_ICON'], { encoding: 'utf8' }), /Icon \(32 x 32\)/)
  })

  test('restoring the window gives 1440 x 900', async () => {
    const id = host.xWindow()
    const size = () => {
      const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })
      return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])]
    }
    const state = (action) => execFileSync('python3', [new URL('netwm_state.py', import.meta.url).pathname, id, action,
      '_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ'])
    state('remove')
    for (let i = 0; i < 300 && size()[0] !== 1440; ++i) await sleep(50)
    assert.deepEqual(size(), [1440, 900])
    // The page learns its new size a moment after the window has it.
    let inner
    for (let i = 0; i < 300 && inner !== '1440x900'; ++i) {
      inner = await host.execute('return [innerWidth, innerHeight].join("x")')
      if (inner !== '1440x900') await sleep(50)
    }
    assert.equal(inner, '1440x900')
    state('add')
    const screen = Number(/Width: (\d+)/.exec(execFileSync('xwininfo', ['-root'], { encoding: 'utf8' }))[1])
    for (let i = 0; i < 300 && size()[0] !== screen; ++i) await sleep(50)
    assert.equal(size()[0], screen)
  })

  test('zoom keys and ctrl+wheel reach the page but do not zoom', async () => {
    await host.execute(`
      window.__seen = { keys: 0, wheels: 0 }
      addEventListener('keydown', (e) => { if (e.ctrlKey) window.__seen.keys++ }, true)
      addEventListener('wheel', (e) => { if (e.ctrlKey) window.__seen.wheels++ }, { capture: true, passive: true })`)
    const width = await host.execute('return innerWidth')
    const id = host.xWindow()
    execFileSync('xdotool', ['windowactivate', '--sync', id])
    execFileSync('xdotool', ['mousemove', '--window', id, '400', '400'])
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+plus', 'ctrl+equal', 'ctrl+plus', 'ctrl+KP_Add'])
    execFileSync('xdotool', ['keydown', 'ctrl', 'click', '--repeat', '3', '4', 'keyup', 'ctrl'])
    await sleep(500)
    const seen = await host.execute('return window.__seen')
    assert.ok(seen.keys >= 4 && seen.wheels >= 1, `the events arrived: ${JSON.stringify(seen)}`)
    assert.equal(await host.execute('return innerWidth'), width)
  })

  test('a screenshot of the screen is taken', async () => {
    const dir = process.env.ORVELIN_WINDOW_ARTIFACTS ?? join(tmpdir(), 'orvelin-window-artifacts')
    mkdirSync(dir, { recursive: true })
    const file = join(dir, 'start.png')
    // Once the application has replaced the loading placeholder.
    for (let i = 0; i < 200; ++i) {
      if (await host.execute('return !document.querySelector(".app-loading")')) break
      await sleep(50)
    }
    await sleep(500)
    execFileSync('import', ['-window', 'root', file])
    assert.ok(statSync(file).size > 1000)
  })

  test('an inline frame of another origin cannot reach the host', async () => {
    const probe = await host.executeAsync(`
      const done = arguments[arguments.length - 1]
      addEventListener('message', (e) => { if (e.data && e.data.probe) done(e.data.probe) })
      const frame = document.createElement('iframe')
      frame.src = arguments[0] + '/probe.html'
      document.body.appendChild(frame)`, other.url)
    assert.deepEqual(probe, {
      parentInternals: 'blocked', parentDocument: 'blocked', ownInternals: 'undefined', ownOsInfo: 'undefined',
      handler: 'undefined',
    })
    await sleep(1000)
    assert.equal(host.proc.exitCode, null, 'still running')
    assert.deepEqual(await host.invoke('os.platform', {}), { status: 'fulfilled', value: 'linux' })
  })

  test('the top-level document does not leave the content origin', async () => {
    await host.execute('location.href = arguments[0] + "/top.html"', other.url)
    // The address was asked for and answered; its document must not commit.
    for (let i = 0; i < 300 && !other.requested.includes('/top.html'); ++i) await sleep(50)
    assert.ok(other.requested.includes('/top.html'))
    await sleep(500)
    assert.equal(new URL(await host.url()).origin, ORIGIN)
    assert.deepEqual(await host.invoke('os.platform', {}), { status: 'fulfilled', value: 'linux' })
  })

  test('the top document stays the terminal', async () => {
    const attempts = {
      'about:blank': () => host.execute('setTimeout(() => { location.href = "about:blank" }, 0); return 1'),
      'a data: address': () => host.execute('setTimeout(() => { location.href = "data:text/html,<title>Gone</title>" }, 0); return 1'),
      'another port of the content host': () =>
        host.execute('setTimeout(() => { location.href = "http://orvelin.localhost:47816/index.html" }, 0); return 1'),
      'a target=_top link of an embedded page that redirects to data:': async () => {
        await host.execute(`const frame = document.createElement('iframe')
          frame.src = arguments[0] + '/links.html'
          frame.className = 'orvelin-test-frame'
          frame.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:100px;z-index:99999'
          document.body.appendChild(frame)`, other.url)
        for (let i = 0; i < 300 && !other.requested.includes('/links.html'); ++i) await sleep(50)
        await sleep(300)
        await host.click('#top', { frame: 'iframe[src$="/links.html"]' })
      },
    }
    for (const [what, attempt] of Object.entries(attempts)) {
      other.requested.length = 0
      await attempt()
      await sleep(1500)
      let seen
      for (let i = 0; i < 200; ++i) {
        seen = await host.execute('return [location.origin, !!document.querySelector("#app"), typeof __HOST_INTERNALS__]')
          .catch(() => undefined)
        if (seen?.[1]) break
        await sleep(50)
      }
      assert.deepEqual(seen, [ORIGIN, true, 'object'], what)
      assert.deepEqual(await host.invoke('os.platform', {}), { status: 'fulfilled', value: 'linux' }, what)
      if (what.includes('redirects')) assert.ok(other.requested.includes('/to-data'), 'the link was followed')
      await host.execute('document.querySelectorAll(".orvelin-test-frame").forEach((f) => f.remove())').catch(() => {})
    }
    assert.equal(host.xWindows().length, 1)
  })

  test('new windows: outside addresses clicked in the terminal go to the system browser, nothing else opens', async () => {
    await addButton(host, `open(${JSON.stringify(other.url + '/outside')}, '_blank', 'noopener')
      open('/index.html#/again', '_blank')
      open('file:///etc/passwd', '_blank')
      open('data:text/html,<title>Blank</title>', '_blank')`)
    await host.click('#orvelin-test-button')
    for (let i = 0; i < 300 && browser.opened().length === 0; ++i) await sleep(50)
    await sleep(500)
    assert.deepEqual(browser.opened(), [`${other.url}/outside`])
    assert.equal(host.xWindows().length, 1)
    // The sign-in screen's footer link to the maker's site.
    await host.execute('document.getElementById("orvelin-test-button").remove()')
    await host.click('.login-footer a')
    for (let i = 0; i < 300 && browser.opened().length === 1; ++i) await sleep(50)
    assert.deepEqual(browser.opened().slice(1), ['https://www.example.com/'])
    assert.equal(host.xWindows().length, 1)
  })

  test('a file made by the page opens in a viewer window of its own web process, which closing gives back', async () => {
    const [main] = host.webProcesses()
    await host.execute(`setTimeout(() => {
      const file = new Blob(['<title>Receipt 42</title><p>total 9.90</p>'], { type: 'text/html' })
      open(URL.createObjectURL(file), '_blank')
    }, 0)`)
    let windows = []
    for (let i = 0; i < 300 && windows.length < 2; ++i) { await sleep(50); windows = host.xWindows() }
    assert.equal(windows.length, 2)
    const viewer = windows[1]
    for (let i = 0; i < 300; ++i) {
      if (execFileSync('xprop', ['-id', viewer, 'WM_NAME'], { encoding: 'utf8' }).includes('Receipt 42')) break
      await sleep(50)
    }
    assert.match(execFileSync('xprop', ['-id', viewer, 'WM_NAME'], { encoding: 'utf8' }), /"Receipt 42"/)
    const viewerProcesses = host.webProcesses().filter((pid) => pid !== main)
    assert.ok(host.webProcesses().includes(main), 'the page keeps its process')
    assert.equal(viewerProcesses.length, 1, 'the viewer has a web process of its own')
    assert.equal(await host.execute('return window.opener === null && typeof __HOST_INTERNALS__'), 'object')
    closeWindow(viewer)
    for (let i = 0; i < 300 && host.xWindows().length > 1; ++i) await sleep(50)
    assert.equal(host.xWindows().length, 1)
    await until('the viewer\'s process to end', () => !host.webProcesses().includes(viewerProcesses[0]), 15000)
    assert.deepEqual(host.webProcesses(), [main])
    assert.equal(host.proc.exitCode, null, 'the program goes on')
    assert.deepEqual(await host.invoke('os.platform', {}), { status: 'fulfilled', value: 'linux' })
  })

  test('an embedded page of another origin opens nothing, with or without a click', async () => {
    const before = browser.opened().length
    const flooded = await host.executeAsync(`
      const done = arguments[arguments.length - 1]
      addEventListener('message', (e) => { if (e.data && e.data.flooded) done(true) })
      for (const page of ['/flood.html', '/maker.html', '/links.html']) {
        const frame = document.createElement('iframe')
        frame.src = arguments[0] + page
        frame.className = 'orvelin-test-frame'
        frame.style.cssText = 'position:fixed;left:0;top:' + (page === '/links.html' ? 0 : 200) + 'px;width:300px;height:100px;z-index:99999'
        document.body.appendChild(frame)
      }`, other.url)
    assert.equal(flooded, true)
    for (let i = 0; i < 300 && !other.requested.includes('/links.html'); ++i) await sleep(50)
    await host.click('#blank', { frame: 'iframe[src$="/links.html"]' })
    await sleep(1500)
    assert.deepEqual(browser.opened().slice(before), [], 'nothing reached the system browser')
    assert.equal(host.xWindows().length, 1, 'no window opened')
    assert.deepEqual(other.requested.filter((u) => /^\/(flood-|from-)/.test(u)), [], 'no address was loaded either')
    await host.execute('document.querySelectorAll(".orvelin-test-frame").forEach((f) => f.remove())')
  })

  test("the viewer runs no script of the file's and opens nothing further", async () => {
    const before = browser.opened().length
    // A link over the whole file, opening a window when clicked.
    await addButton(host, `const page = '<title>Inert</title><script>document.title = "Ran"; open("http://127.0.0.1:9/x")<' +
        '/script><img src="/missing.png" onerror="document.title = \\'Ran\\'"><body onload="document.title = \\'Ran\\'" style="margin:0">' +
        '<a target="_blank" href="${other.url}/via-viewer-link" style="display:block;width:100vw;height:100vh">x</a>'
      open(URL.createObjectURL(new Blob([page], { type: 'text/html' })), '_blank')`)
    await host.click('#orvelin-test-button')
    let windows = []
    for (let i = 0; i < 300 && windows.length < 2; ++i) { await sleep(50); windows = host.xWindows() }
    assert.equal(windows.length, 2)
    const viewer = windows[1]
    const title = () => execFileSync('xprop', ['-id', viewer, 'WM_NAME'], { encoding: 'utf8' })
    for (let i = 0; i < 300 && !/"(Inert|Ran)"/.test(title()); ++i) await sleep(50)
    // The cashier clicks the file's link.
    execFileSync('xdotool', ['windowactivate', '--sync', viewer])
    execFileSync('xdotool', ['mousemove', '--window', viewer, '200', '200', 'click', '1'])
    await sleep(1000)
    assert.match(title(), /"Inert"/)
    assert.deepEqual(browser.opened().slice(before), [])
    assert.equal(host.xWindows().length, 2)
    closeWindow(viewer)
    for (let i = 0; i < 300 && host.xWindows().length > 1; ++i) await sleep(50)
    assert.equal(host.xWindows().length, 1)
  })

  test('of the custom-scheme addresses only the companion start address reaches the system', async () => {
    const before = browser.opened().length
    await addButton(host, `open('vantrel://install', '_blank', 'noopener')
      open('mailto:someone@example.com', '_blank', 'noopener')
      open('orvelin-other://run', '_blank', 'noopener')
      open('Vantrel://run', '_blank', 'noopener')`)
    await host.click('#orvelin-test-button')
    for (let i = 0; i < 300 && browser.opened().length === before; ++i) await sleep(50)
    await sleep(500)
    assert.deepEqual(browser.opened().slice(before), ['Vantrel://run'])
    assert.equal(host.xWindows().length, 1)
  })

  test('a reload installs the host objects again', async () => {
    await host.execute('window.__marker = 1; setTimeout(() => location.reload(), 0)')
    let marker = 'number'
    for (let i = 0; i < 200 && marker !== 'undefined'; ++i) {
      await sleep(50)
      marker = await host.execute('return typeof window.__marker').catch(() => 'number')
    }
    assert.equal(marker, 'undefined', 'a new document')
    assert.equal(await host.execute('return __HOST_OS_INFO__.platform'), 'linux')
    assert.deepEqual(await host.invoke('os.platform', {}), { status: 'fulfilled', value: 'linux' })
  })
})

describe('web process', () => {
  test('when the web content process dies, the terminal loads its start document again', async () => {
    const host = await Host.start()
    try {
      const loads = () => host.lines.filter((l) => l.line.startsWith(`orvelin-testhost: load finished ${ORIGIN}/`)).length
      const before = loads()
      const children = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(host.proc.pid)], { encoding: 'utf8' })
      const web = children.split('\n').map((l) => l.trim().split(/\s+/)).filter(([, name]) => name === 'WebKitWebProces')
      assert.equal(web.length, 1, children)
      process.kill(Number(web[0][0]), 'SIGKILL')
      for (let i = 0; i < 300 && loads() === before; ++i) await sleep(100)
      // The automation session does not survive its web process: the host's
      // load marker is the witness.
      assert.equal(loads(), before + 1, 'the start document loaded again')
    } finally {
      await host.stop()
    }
  })
})

describe('document start', () => {
  test('OS facts and the bridge exist at the first statement of the first module, on every load', async () => {
    const host = await Host.start({ binary: process.env.ORVELIN_FIXTUREHOST })
    try {
      const expected = { platform: 'linux', invoke: 'function' }
      assert.deepEqual(await host.execute('return window.__atFirstStatement'), expected)
      await host.execute('window.__before = 1; setTimeout(() => location.reload(), 0)')
      let seen
      for (let i = 0; i < 200 && !seen?.reloaded; ++i) {
        await sleep(50)
        seen = await host.execute('return { reloaded: !window.__before, first: window.__atFirstStatement }')
          .catch(() => undefined)
      }
      assert.deepEqual(seen, { reloaded: true, first: expected })
    } finally {
      await host.stop()
    }
  })
})

describe('process end', () => {
  for (const code of [0, 3]) {
    test(`process.exit with code ${code} ends the program with ${code}`, async () => {
      const host = await Host.start()
      try {
        await host.execute('__HOST_INTERNALS__.invoke("process.exit", { code: arguments[0] }); return 1', code)
          .catch(() => {})  // the session may die with the program
        assert.deepEqual(await host.waitExit(), { code, signal: null })
      } finally {
        await host.stop()
      }
    })
  }

  test("the sign-in screen's exit button ends the program with 0", async () => {
    const host = await Host.start()
    try {
      const clicked = await host.executeAsync(`
        const done = arguments[arguments.length - 1]
        const find = (probe) => new Promise((resolve) => {
          const started = Date.now()
          const look = () => { const e = probe(); if (e || Date.now() - started > 10000) resolve(e); else setTimeout(look, 50) }
          look()
        })
        find(() => [...document.querySelectorAll('.login-link')].find((e) => e.textContent.trim() === '退出'))
          .then((button) => { if (!button) return done('no exit button'); button.click()
            return find(() => document.querySelector('.el-message-box .el-button--primary')) })
          .then((confirm) => { if (!confirm) return done('no confirmation'); done('ok'); setTimeout(() => confirm.click(), 100) })`)
      assert.equal(clicked, 'ok')
      assert.deepEqual(await host.waitExit(), { code: 0, signal: null })
    } finally {
      await host.stop()
    }
  })

  test('process.restart starts the program again in place', async () => {
    const host = await Host.start()
    try {
      const loads = () => host.lines.filter((l) => l.line.startsWith('orvelin-testhost: load finished')).length
      const before = loads()
      await host.execute('__HOST_INTERNALS__.invoke("process.restart"); return 1').catch(() => {})
      for (let i = 0; i < 400 && loads() === before; ++i) await sleep(50)
      assert.equal(loads(), before + 1, 'the new run loaded the start document')
      assert.equal(host.proc.exitCode, null, 'the program image was replaced, not ended')
    } finally {
      await host.stop()
    }
  })

  const closers = {
    "the window manager's close (alt+F4)": (host) => closeWindow(host.xWindow()),
    'closing the browsing context': (host) => host.wd.send('DELETE', '/window').catch(() => {}),
  }
  for (const [how, close] of Object.entries(closers)) {
    test(`${how} ends the program with 0, also with a server request in flight`, async () => {
      // A server that takes the request and never answers.
      const asked = []
      const server = createServer((req) => asked.push(req.url))
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
      const host = await Host.start()
      try {
        await host.execute('fetch(arguments[0]).catch(() => {}); return 1', `http://127.0.0.1:${server.address().port}/slow`)
        for (let i = 0; i < 300 && !asked.length; ++i) await sleep(50)
        assert.deepEqual(asked, ['/slow'])
        await close(host)
        assert.deepEqual(await host.waitExit(), { code: 0, signal: null })
      } finally {
        await host.stop()
        server.closeAllConnections()
        await new Promise((resolve) => server.close(resolve))
      }
    })
  }
})

describe('profile', () => {
  test('local storage of the content origin survives a restart of the program', async () => {
    const profile = mkdtempSync(join(tmpdir(), 'orvelin-profile-'))
    try {
      const first = await Host.start({ profile })
      try {
        await first.execute('localStorage.setItem("orvelin-window-test", "kept")')
        closeWindow(first.xWindow())
        assert.deepEqual(await first.waitExit(), { code: 0, signal: null })
      } finally {
        await first.stop()
      }
      const second = await Host.start({ profile })
      try {
        assert.equal(await second.execute('return localStorage.getItem("orvelin-window-test")'), 'kept')
      } finally {
        await second.stop()
      }
    } finally {
      await removeTree(profile)
    }
  })
})

describe('start-up', () => {
  test('the release program keeps its profile, offers no automation and closes with 0', async (t) => {
    const release = process.env.ORVELIN_RELEASE
    if (!release) return t.skip('ORVELIN_RELEASE is not set')
    const home = mkdtempSync(join(tmpdir(), 'orvelin-release-'))
    const inspector = await freePort()
    const proc = spawn(release, [], {
      stdio: 'ignore',
      env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
             WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    })
    const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })))
    try {
      const profile = join(home, 'data', 'bc.merxa1')
      for (let i = 0; i < 200 && !existsSync(profile); ++i) await sleep(50)
      assert.ok(existsSync(profile), 'web data lives under the data folder named after the identifier')
      let windows = []
      for (let i = 0; i < 200 && !windows.length; ++i) { await sleep(50); windows = xWindowsOf(proc.pid) }
      assert.equal(windows.length, 1)
      const reachable = await new Promise((resolve) => {
        const socket = connect(inspector, '127.0.0.1')
        socket.on('connect', () => { socket.destroy(); resolve(true) })
        socket.on('error', () => resolve(false))
      })
      assert.equal(reachable, false, 'no remote automation in the release program')
      closeWindow(windows[0])
      assert.deepEqual(await exited, { code: 0, signal: null })
    } finally {
      if (proc.exitCode === null) proc.kill('SIGTERM')
      await exited
      await removeTree(home)
    }
  })
})
