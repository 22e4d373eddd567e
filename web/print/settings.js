// The print settings, local storage "report": `web`, `app` and `pos` groups of
// { scene, add, port }, of which the terminal uses `pos`. The console seeds it
// from the server's preset once; the form behind 打印配置 (views/set/report.vue)
// writes it on 保存 or 恢复预设, never before. The print client connects to
// the endpoint it names.
import { isRecord } from '@/core/reply.js'

const KEY = 'report'

// The companion's customary endpoint, used only when neither the stored
// setting nor the server's preset names a usable one.
export const CUSTOMARY = Object.freeze({ scene: 'ws', add: '127.0.0.1', port: '3676' })

const filled = (value) => (typeof value === 'string' && value !== '') || (typeof value === 'number' && Number.isFinite(value))

// The `pos` group of a print-settings object, or null when it is not usable.
export function endpointOf(settings) {
  const pos = isRecord(settings) ? settings.pos : null
  if (!isRecord(pos)) return null
  const { scene, add, port } = pos
  if ((scene !== 'ws' && scene !== 'wss') || !filled(add) || !filled(port)) return null
  return { scene, add: String(add), port: String(port) }
}

// The stored value, or null when there is none, it is not JSON or the
// storage is blocked.
function stored(storage) {
  try {
    return JSON.parse(storage?.getItem(KEY))
  } catch {
    return null
  }
}

// Stored setting, then the server's preset, then the customary endpoint.
export function resolveEndpoint(storage, store) {
  return endpointOf(stored(storage)) ?? endpointOf(store?.sys?.report) ?? { ...CUSTOMARY }
}

// The server's preset becomes the setting once; an existing entry is the
// user's own.
export function seedSettings(storage, preset) {
  if (storage.getItem(KEY) === null && preset !== undefined) storage.setItem(KEY, JSON.stringify(preset))
}

const blank = () => ({ scene: '', add: '', port: '' })

// The form: the stored object over an empty template, with the `pos` group
// the print client would use when the stored one is missing or unusable.
export function openSettings(storage, store) {
  const form = { web: blank(), app: blank(), pos: blank() }
  const value = stored(storage)
  if (isRecord(value)) Object.assign(form, value)
  if (!endpointOf(form)) form.pos = resolveEndpoint(null, store)
  return form
}

export function saveSettings(storage, form) {
  storage.setItem(KEY, JSON.stringify(form))
}

export function restorePreset(storage, store) {
  store.receipt = true
  const preset = store.sys?.report
  if (preset === undefined) storage.removeItem(KEY)
  else storage.setItem(KEY, JSON.stringify(preset))
}
