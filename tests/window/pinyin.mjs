// A Pinyin input method for the window under test: a private D-Bus session
// bus, ibus-daemon with the libpinyin engine switched on, all in a folder of
// the test's own (no desktop's settings or dictionary reach it). `hostEnv` is
// what the terminal needs to type through it; no engine is on until
// switchOn(). Stops what it started.
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { until } from './harness.mjs'

export const ENGINE = '/usr/libexec/ibus-engine-libpinyin'
const MEMCONF = '/usr/libexec/ibus-memconf'

// Why the input method cannot run here, or null.
export function missing() {
  for (const file of ['/usr/bin/ibus-daemon', '/usr/bin/ibus', ENGINE, MEMCONF, '/usr/bin/dbus-daemon'])
    if (!existsSync(file)) return `${file} is not installed (bash scripts/deps.sh installs it)`
  return null
}

export async function startPinyin(dir) {
  for (const sub of ['home', 'config', 'cache', 'data']) mkdirSync(join(dir, sub), { recursive: true })
  const env = {
    ...process.env,
    HOME: join(dir, 'home'), XDG_CONFIG_HOME: join(dir, 'config'), XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_DATA_HOME: join(dir, 'data'), GSETTINGS_BACKEND: 'memory',
  }
  const children = []
  const stop = async () => {
    for (const child of children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue
      const gone = new Promise((resolve) => child.on('exit', resolve))
      child.kill('SIGTERM')
      await gone
    }
  }
  try {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'inherit'] })
    children.push(bus)
    let printed = ''
    bus.stdout.on('data', (d) => { printed += d })
    env.DBUS_SESSION_BUS_ADDRESS = await until('the D-Bus session bus', () => printed.includes('\n') && printed.trim(), 10000)
    // the engine waits for a config component: the in-memory one keeps nothing
    const daemon = spawn('ibus-daemon', ['--panel=disable', '--emoji-extension=disable', `--config=${MEMCONF}`, '--cache=refresh'],
      { env, stdio: 'ignore' })
    children.push(daemon)
    const ibus = (...args) => execFileSync('ibus', args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim()
    // "(null)" until the daemon is up
    const address = await until('ibus', () => { try { return /^unix:/.test(ibus('address')) && ibus('address') } catch { return false } }, 30000)
    const hostEnv = { GTK_IM_MODULE: 'ibus', IBUS_ADDRESS: address, DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS,
      HOME: env.HOME, XDG_CONFIG_HOME: env.XDG_CONFIG_HOME, XDG_CACHE_HOME: env.XDG_CACHE_HOME, GSETTINGS_BACKEND: 'memory' }
    // The engine is on once ibus names it as the global one (`ibus engine
    // <name>` ends with 1 also when it did set it).
    const switchOn = () => until('the libpinyin engine switched on', () => {
      try { ibus('engine', 'libpinyin') } catch {}
      try { return ibus('engine') === 'libpinyin' } catch { return false }
    }, 30000)
    return { hostEnv, switchOn, engine: () => ibus('engine'), stop }
  } catch (error) {
    await stop()
    throw error
  }
}
