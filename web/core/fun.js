// General utilities, installed as $fun.
import md5Digest from 'js-md5'
import { queryString } from './query.js'
import services from './registry.js'
import { readToken } from './token.js'

const PATTERNS = {
  empty: /^\s*$/,
  number: /^\d+$/,
  integer: /^[+]{0,1}(\d+)$/,
  integral: /^\d+(\.\d{1,2})?$/,
  amount: /^\d+(\.\d{1,4})?$/,
  price: /^-?\d+(\.\d{1,4})?$/,
  variable: /^[a-zA-Z][a-zA-Z0-9_]*$/,
  email: /^\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*$/,
  percent: /^(?:100(?:\.0{1,2})?|\d{1,2}(?:\.\d{1,2})?)$/,
  rate: /^(?:100(?:\.0{1,2})?|\d{1,2}(?:\.\d{1,2})?)$/,
  url: /^https?:\/\//
}

// "1.0.2" -> 102; anything but digits and dots -> NaN, which compares false
// both ways, so an odd version text never triggers an update prompt.
function versionToNumber(text) {
  const digits = String(text ?? '').replace(/\./g, '')
  return /^\d+$/.test(digits) ? Number(digits) : NaN
}

// Dotted versions compared part by part: 2.0 > 1.9.9, 1.1.0 > 1.0.10; a
// missing part counts as 0. Odd texts never count as newer.
export function isNewerVersion(offered, current) {
  const parts = (text) => (/^\d+(\.\d+)*$/.test(String(text ?? '')) ? String(text).split('.').map(Number) : null)
  const a = parts(offered)
  const b = parts(current)
  if (!a || !b) return false
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const d = (a[i] ?? 0) - (b[i] ?? 0)
    if (d) return d > 0
  }
  return false
}

export function getHostName(address) {
  return String(address).replace(/^https?:\/\//, '').split('/')[0].split(':')[0]
}

function getField(module) {
  const fields = services.$store?.field
  const entry = Array.isArray(fields) ? fields.find((item) => item?.module === module) : undefined
  return entry ? { state: true, config: entry.config } : { state: false, config: {} }
}

function randomBytes(n) {
  return crypto.getRandomValues(new Uint8Array(n))
}

function uuid() {
  const template = '10000000-1000-4000-8000-100000000000'
  const bytes = randomBytes(template.length)
  return template.replace(/[018]/g, (c, i) => {
    const r = bytes[i] & 15
    return (c === '8' ? (r & 3) | 8 : r).toString(16)
  })
}

export function md5(text, mode = 'normal') {
  const digest = md5Digest(String(text))
  return mode === 'middle' ? digest.slice(8, 24) : digest
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

function getBearer() {
  return { authorization: 'Bearer ' + readToken() }
}

// Not cryptographic: only keeps dialog footers apart.
function ustr(n = 8) {
  let text = 'u'
  while (text.length < n - 1) text += Math.random().toString(36).slice(2)
  return text.slice(0, n - 1)
}

export function validator(kind, value) {
  const pattern = PATTERNS[kind]
  if (!pattern) throw new Error(`unknown validator kind: ${kind}`)
  return pattern.test(String(value))
}

function objToParm(object) {
  return queryString(object)
}

export function flatten(list, key = 'sub') {
  const out = []
  const walk = (nodes) => {
    for (const node of nodes ?? []) {
      out.push(node)
      walk(node?.[key])
    }
  }
  walk(list)
  return out
}

// A record and a non-record are never equal, even when the record has no
// fields.
function equals(a, b) {
  if (a === b) return true
  if (a instanceof Date && b instanceof Date) return a.getTime() === b.getTime()
  if (a == null || b == null || typeof a !== 'object' || typeof b !== 'object') return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every((k) => Object.prototype.hasOwnProperty.call(b, k) && equals(a[k], b[k]))
}

export function deepClone(value) {
  if (value === null || typeof value !== 'object') return value
  if (value instanceof Date) return new Date(value.getTime())
  const copy = Array.isArray(value) ? [] : {}
  for (const key of Object.keys(value)) copy[key] = deepClone(value[key])
  return copy
}

export const fun = {
  versionToNumber, isNewerVersion, getHostName, getField, uuid, md5, sleep, getBearer, ustr,
  validator, objToParm, flatten, equals, deepClone
}
