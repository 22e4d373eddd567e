// The print settings form: the stored "report" object over an empty
// template, with the `pos` group the print client would use when the stored
// one is missing or unusable. Nothing is written until 保存 or 恢复预设.
import { endpointOf, parseSettings, resolveEndpoint } from './client.js'

export const SETTINGS_KEY = 'report'

const blank = () => ({ scene: '', add: '', port: '' })

export function openSettings(storage, store) {
  const form = { web: blank(), app: blank(), pos: blank() }
  let stored = null
  try {
    stored = parseSettings(storage.getItem(SETTINGS_KEY))
  } catch {
    // blocked storage: open on the fallback
  }
  if (stored !== null && typeof stored === 'object' && !Array.isArray(stored)) Object.assign(form, stored)
  if (!endpointOf(form)) form.pos = resolveEndpoint(null, store)
  return form
}

export function saveSettings(storage, form) {
  storage.setItem(SETTINGS_KEY, JSON.stringify(form))
}

export function restorePreset(storage, store) {
  store.receipt = true
  const preset = store.sys?.report
  if (preset === undefined) storage.removeItem(SETTINGS_KEY)
  else storage.setItem(SETTINGS_KEY, JSON.stringify(preset))
}
