// The print settings dialog "打印配置" as the settings page opens it, and the
// stored "report" entry behind it.
import { describe, it, expect, vi, beforeAll, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { h, createApp } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { useAppStore, persistence } from '@/core/store.js'
import { connectionUrl } from '@/print/client.js'
import { resolveEndpoint, seedSettings } from '@/print/settings.js'

const PRESET = { web: { scene: 'ws', add: 'w', port: '1' }, app: { scene: 'ws', add: 'a', port: '2' }, pos: { scene: 'ws', add: '127.0.0.1', port: '3676' } }
const STORED = { web: { scene: 'wss', add: 'web.local', port: '10' }, app: { scene: 'ws', add: 'app.local', port: '20' }, pos: { scene: 'ws', add: '10.0.0.9', port: '4000' }, extra: { keep: true } }

let View
beforeAll(async () => {
  View = (await import('@/views/set/report.vue')).default
}, 60000)

let store
let closed
beforeEach(() => {
  localStorage.clear()
  const pinia = createPinia()
  pinia.use(persistence)
  createApp({}).use(pinia)
  setActivePinia(pinia)
  store = useAppStore()
  store.sys = { ...store.sys, report: PRESET }
  closed = 0
  document.body.innerHTML = '<div class="footer-u1"></div>'
})
afterEach(() => { document.body.innerHTML = '' })

async function open(stored) {
  if (stored !== undefined) localStorage.setItem('report', typeof stored === 'string' ? stored : JSON.stringify(stored))
  const wrapper = mount({ render: () => h(View, { to: '.footer-u1', close: () => { closed += 1 } }) }, { attachTo: document.body })
  await flushPromises()
  const buttons = () => [...document.querySelectorAll('.footer-u1 button')]
  const press = async (text) => {
    buttons().find((b) => b.textContent.trim() === text).click()
    await flushPromises()
    await new Promise((r) => setTimeout(r, 20))
    await flushPromises()
  }
  const input = (label) => wrapper.findAll('.el-form-item').find((item) => item.find('label').text() === label).find('input')
  return { wrapper, buttons, press, input }
}

const stored = () => JSON.parse(localStorage.getItem('report'))

describe('打印配置', () => {
  it('shows its buttons in the footer in order', async () => {
    const { buttons } = await open(STORED)
    expect(buttons().map((b) => b.textContent.trim())).toEqual(['取消', '恢复预设', '保存'])
  })

  it('保存 unchanged rewrites the stored groups and keeps other members', async () => {
    const { press } = await open(STORED)
    await press('保存')
    expect(stored()).toEqual(STORED)
    expect(closed).toBe(1)
  })

  it('a group missing from the stored object is written with empty members', async () => {
    const { web, pos } = STORED
    const { press } = await open({ web, pos })
    await press('保存')
    expect(stored()).toEqual({ web, app: { scene: '', add: '', port: '' }, pos })
  })

  it.each([
    ['nothing stored', undefined],
    ['a stored text that is not JSON', '{"pos"'],
    ['a stored pos without an address', { pos: { scene: 'ws', add: '', port: '1' } }]
  ])('%s: opens on the preset and stores only on 保存', async (_, value) => {
    const before = localStorage.getItem('report')
    const { input, press } = await open(value)
    expect(input('通信地址').element.value).toBe('127.0.0.1')
    expect(input('通信端口').element.value).toBe('3676')
    expect(localStorage.getItem('report')).toBe(value === undefined ? before : typeof value === 'string' ? value : JSON.stringify(value))
    await press('取消')
    expect(localStorage.getItem('report')).toBe(value === undefined ? null : typeof value === 'string' ? value : JSON.stringify(value))
    const again = await open()
    await again.press('保存')
    expect(stored().pos).toEqual(PRESET.pos)
  })

  it('an emptied address fails 保存 and writes nothing', async () => {
    const { input, press, wrapper } = await open(STORED)
    await input('通信地址').setValue('')
    await press('保存')
    expect(stored()).toEqual(STORED)
    expect(closed).toBe(0)
    await vi.waitFor(() => expect(wrapper.find('.el-form-item__error').text()).toBe('请输入通信地址'))
  })

  it('取消 after switching 自动打印 off leaves it off', async () => {
    const { wrapper, press } = await open(STORED)
    expect(store.receipt).toBe(true)
    await wrapper.find('.el-switch').trigger('click')
    expect(store.receipt).toBe(false)
    expect(JSON.parse(localStorage.getItem('store')).receipt).toBe(false)
    await press('取消')
    expect(store.receipt).toBe(false)
    expect(stored()).toEqual(STORED)
    expect(closed).toBe(1)
  })

  it('恢复预设 drops the edits, stores the preset and turns 自动打印 on', async () => {
    store.receipt = false
    const { input, press } = await open(STORED)
    await input('通信地址').setValue('elsewhere')
    await press('恢复预设')
    expect(stored()).toEqual(PRESET)
    expect(store.receipt).toBe(true)
    expect(closed).toBe(1)
  })

  it('加密 makes the next connection wss', async () => {
    const { wrapper, press } = await open(STORED)
    const encrypted = wrapper.findAll('.el-radio').find((r) => r.text() === '加密')
    await encrypted.find('input').setValue(true)
    await press('保存')
    expect(connectionUrl(resolveEndpoint(localStorage, store), '/')).toBe('wss://10.0.0.9:4000')
  })

  it('without `to` and `close` it shows no buttons', async () => {
    localStorage.setItem('report', JSON.stringify(STORED))
    const wrapper = mount(View, { attachTo: document.body })
    await flushPromises()
    expect(wrapper.findAll('button')).toHaveLength(0)
    expect(document.querySelectorAll('.footer-u1 button')).toHaveLength(0)
  })
})

describe('the stored "report" entry', () => {
  const settings = (pos) => JSON.stringify({ web: {}, app: {}, pos })
  const memory = (entries = {}) => ({ getItem: (key) => (key in entries ? entries[key] : null) })
  const preset = { pos: { scene: 'wss', add: 'print.local', port: '4000' } }
  it.each([
    ['a stored pos group', settings({ scene: 'ws', add: '10.0.0.5', port: '9000' }), preset, 'ws://10.0.0.5:9000'],
    ['a numeric stored port', settings({ scene: 'wss', add: 'p', port: 3677 }), preset, 'wss://p:3677'],
    ['no stored setting', null, preset, 'wss://print.local:4000'],
    ['stored text that is not JSON', '{"pos":', preset, 'wss://print.local:4000'],
    ['stored JSON that is not an object', '"ws"', preset, 'wss://print.local:4000'],
    ['a stored object without pos', JSON.stringify({ web: {} }), preset, 'wss://print.local:4000'],
    ['a stored pos with an unknown scheme', settings({ scene: 'http', add: 'p', port: '1' }), preset, 'wss://print.local:4000'],
    ['a stored pos with an empty address', settings({ scene: 'ws', add: '', port: '1' }), preset, 'wss://print.local:4000'],
    ['nothing stored and no preset', null, undefined, 'ws://127.0.0.1:3676'],
    ['nothing stored and a broken preset', null, { pos: 'x' }, 'ws://127.0.0.1:3676']
  ])('endpoint: %s', (_, stored, report, url) => {
    const storage = memory(stored === null ? {} : { report: stored })
    expect(connectionUrl(resolveEndpoint(storage, { sys: { report } }), '/')).toBe(url)
  })

  it('a storage that throws falls back as well', () => {
    const storage = { getItem: () => { throw new Error('denied') } }
    expect(resolveEndpoint(storage, {})).toEqual({ scene: 'ws', add: '127.0.0.1', port: '3676' })
  })

  // [stored before, server preset, stored after]
  it.each([
    ['nothing stored takes the preset', null, PRESET, JSON.stringify(PRESET)],
    ['an entry of the user stays', '{"pos":{}}', PRESET, '{"pos":{}}'],
    ['no preset writes nothing', null, undefined, null]
  ])('seeding: %s', (_, before, preset, after) => {
    if (before !== null) localStorage.setItem('report', before)
    seedSettings(localStorage, preset)
    expect(localStorage.getItem('report')).toBe(after)
  })
})
