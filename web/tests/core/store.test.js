import { describe, it, expect, beforeEach } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, createApp } from 'vue'
import { defaults, merge, restore, useAppStore, persistence } from '@/core/store.js'

function freshStore() {
  const pinia = createPinia()
  pinia.use(persistence)
  createApp({}).use(pinia)
  setActivePinia(pinia)
  return useAppStore()
}

describe('restore merge', () => {
  beforeEach(() => localStorage.clear())

  it('first run: defaults, no field entry', () => {
    const record = restore()
    expect(record).toEqual(defaults())
    expect('field' in record).toBe(false)
  })

  it.each([
    ['a theme with only dark keeps the default style',
      { theme: { dark: true } }, (r) => expect(r.theme).toEqual({ dark: true, style: 'blue' })],
    ['a stored list replaces the default whole, also when empty',
      { category: [] }, (r) => expect(r.category).toEqual([])],
    ['a stored list replaces a list',
      { warehouse: [{ id: 1, name: 'A' }] }, (r) => expect(r.warehouse).toEqual([{ id: 1, name: 'A' }])],
    ['stored url and base entries win, other base entries stay',
      { url: 'http://s:1', base: { site: 'https://s' } },
      (r) => {
        expect(r.url).toBe('http://s:1')
        expect(r.base.site).toBe('https://s')
        expect(r.base.company).toBe(defaults().base.company)
      }],
    ['fields the defaults lack are added',
      { field: [{ module: 'retail', config: {} }], extra: 1 },
      (r) => {
        expect(r.field).toEqual([{ module: 'retail', config: {} }])
        expect(r.extra).toBe(1)
      }],
    ['nested records merge at every depth',
      { sys: { base: { title: 'T' }, fun: { digit: 2 } } },
      (r) => expect(r.sys).toEqual({ base: { ...defaults().sys.base, title: 'T' }, fun: { digit: 2 } })],
    ['a record replaces a scalar default and null replaces a record',
      { lock: { x: 1 }, user: null }, (r) => {
        expect(r.lock).toEqual({ x: 1 })
        expect(r.user).toBe(null)
      }],
    ['a stored scalar replaces a default record',
      { soft: 'x' }, (r) => expect(r.soft).toBe('x')]
  ])('%s', (_, stored, check) => {
    localStorage.setItem('store', JSON.stringify(stored))
    check(restore())
  })

  it.each(['{not json', 'null', '"text"', '[1,2]'])('a damaged store %j leaves the defaults', (text) => {
    localStorage.setItem('store', text)
    const record = restore()
    expect(record.url).toBe(defaults().url)
    expect(record.theme).toEqual({ dark: false, style: 'blue' })
  })

  it('merge does not reach into a field the target lacks', () => {
    const target = { a: { b: 1 } }
    const source = { c: { d: 1 } }
    merge(target, source)
    source.c.d = 2
    expect(target.c).toBe(source.c)
  })
})

describe('persistence', () => {
  beforeEach(() => localStorage.clear())

  it('writes the whole record after a change', async () => {
    const store = freshStore()
    store.version = '1.0.2'
    await nextTick()
    const saved = JSON.parse(localStorage.getItem('store'))
    for (const key of Object.keys(defaults())) expect(saved).toHaveProperty(key)
    expect(saved.version).toBe('1.0.2')
    for (const key of ['frame', 'assort', 'account', 'lock', 'column']) expect(saved).toHaveProperty(key)
  })

  it('starts without field and writes none until it is set', async () => {
    const store = freshStore()
    expect(store.field).toBeUndefined()
    store.version = 'x'
    await nextTick()
    expect('field' in JSON.parse(localStorage.getItem('store'))).toBe(false)
  })

  it('nested assignments and added fields are written', async () => {
    const store = freshStore()
    store.soft.key = 'k1'
    store.field = [{ module: 'retail', config: {} }]
    await nextTick()
    const saved = JSON.parse(localStorage.getItem('store'))
    expect(saved.soft.key).toBe('k1')
    expect(saved.field).toEqual([{ module: 'retail', config: {} }])
  })

  it('a new run restores what the last one wrote', async () => {
    const first = freshStore()
    first.url = 'http://10.0.0.2:8080'
    first.theme.dark = true
    await nextTick()
    const second = freshStore()
    expect(second.url).toBe('http://10.0.0.2:8080')
    expect(second.theme).toEqual({ dark: true, style: 'blue' })
  })

  it('only the store entry is written', async () => {
    const store = freshStore()
    store.receipt = false
    await nextTick()
    expect(Object.keys(localStorage)).toEqual(['store'])
  })
})
