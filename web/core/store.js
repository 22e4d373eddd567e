// AppStore: the one persisted record of the client. Screens read and assign
// its fields directly; the whole record goes to local storage "store" after
// every change.
import { defineStore } from 'pinia'
import { isRecord } from './reply.js'

export const STORE_KEY = 'store'

export function defaults() {
  return {
    url: 'http://127.0.0.1:8780',
    version: '0.0.0',
    base: {
      company: 'Orvelin',
      copyright: 'Orvelin',
      site: 'https://www.example.com',
      contact: 'https://www.example.com/support',
      cdn: 'https://cdn.example.com',
      report: 'https://www.example.com/download/print'
    },
    sys: {
      base: {
        title: 'Merxa',
        slogan: '零售门店收银终端',
        company: 'Orvelin',
        icp: 'icp',
        mps: 'mps'
      }
    },
    soft: { product: '', edition: '', version: '', key: '' },
    user: {},
    role: {},
    frame: [],
    category: [],
    assort: [],
    account: [],
    warehouse: [],
    lock: false,
    theme: { dark: false, style: 'blue' },
    // the customer display on a second monitor; monitor '' is the first one free
    display: { on: true, monitor: '' },
    column: {},
    receipt: true
  }
}

// Records that both sides have are merged field by field; everything else
// (lists, scalars, null, fields the target lacks) is taken from the source.
export function merge(target, source) {
  if (!isRecord(source)) return target
  for (const key of Object.keys(source)) {
    const value = source[key]
    if (isRecord(value) && isRecord(target[key]) && Object.prototype.hasOwnProperty.call(target, key)) {
      merge(target[key], value)
    } else {
      target[key] = value
    }
  }
  return target
}

// A missing, unreadable or damaged "store" leaves the defaults standing.
export function restore(storage = globalThis.localStorage) {
  const record = defaults()
  try {
    const text = storage?.getItem(STORE_KEY)
    if (text) merge(record, JSON.parse(text))
  } catch {
    // keep what we have
  }
  return record
}

export function persist(state, storage = globalThis.localStorage) {
  try {
    storage?.setItem(STORE_KEY, JSON.stringify(state))
  } catch {
    // a full or blocked storage must not stop the terminal
  }
}

// `field` has no default, yet it must be part of the state so that assigning
// it is seen and persisted; while undefined it stays out of the JSON.
export const useAppStore = defineStore(STORE_KEY, {
  state: () => {
    const record = restore()
    return { ...record, field: record.field }
  }
})

// Pinia plugin: write AppStore back after every change.
export function persistence({ store }) {
  if (store.$id !== STORE_KEY) return
  store.$subscribe(() => persist(store.$state), { detached: true, flush: 'sync' })
}
