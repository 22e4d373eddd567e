// The cashier screen mounted in jsdom with the back-office replaced: the bus
// handler, the key listener's lifetime and its route check.
import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createRouter, createMemoryHistory } from 'vue-router'
import { goods } from './fixtures.js'

const { service } = vi.hoisted(() => ({
  service: {
    goodsList: vi.fn(),
    goodsScan: vi.fn(),
    price: vi.fn()
  }
}))
vi.mock('@/core/endpoints.js', () => ({ service, customer: { record: vi.fn() }, wechat: { query: vi.fn() }, alipay: { query: vi.fn() } }))

const { bus } = await import('@/core/bus.js')
const { useAppStore } = await import('@/core/store.js')
const Pos = (await import('@/views/pos/index.vue')).default

const ok = (info) => Promise.resolve({ state: 'success', message: '', info })

async function mountPos() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const store = useAppStore()
  store.sys = { fun: { digit: 2, itx: false, etx: true, price: 'default', gst: 'id desc' } }
  store.category = [{ id: 1, name: '饮料' }]
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/pos', name: 'Pos', component: { render: () => null } },
      { path: '/set', name: 'Set', component: { render: () => null } }
    ]
  })
  await router.push('/pos')
  const wrapper = mount(Pos, { global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router, sale: wrapper.vm.sale }
}

const press = (key) => {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
  window.dispatchEvent(event)
  return event
}

describe('cashier screen', () => {
  beforeEach(() => {
    service.goodsList.mockImplementation(() => ok({ data: [goods()], total: 1 }))
    service.price.mockImplementation(() => ok({}))
  })
  afterEach(() => {
    document.body.innerHTML = ''
    vi.clearAllMocks()
  })

  it('loads the first goods page with the sort order and an empty search', async () => {
    const { wrapper } = await mountPos()
    expect(service.goodsList).toHaveBeenCalledWith({ page: 1, size: 30, categorys: 0, fields: [''], order: 'id desc' })
    expect(wrapper.findAll('.goods-card')).toHaveLength(1)
    wrapper.unmount()
  })

  it('the bus "reset" starts a new sale; unmounting drops the handler and the key listener', async () => {
    const { wrapper, sale } = await mountPos()
    sale.addChoice(goods())
    await flushPromises()
    expect(wrapper.findAll('.row-card')).toHaveLength(1)
    bus.emit('reset', false)
    await flushPromises()
    expect(wrapper.findAll('.row-card')).toHaveLength(0)
    wrapper.unmount()
    expect(bus.handlers('reset')).toHaveLength(0)
    expect(press('F5').defaultPrevented).toBe(false)
  })

  it('swallows the eight keys everywhere but acts only on the cashier route', async () => {
    const { wrapper, router, sale } = await mountPos()
    sale.addChoice(goods())
    await router.push('/set')
    const event = press('F12')
    expect(event.defaultPrevented).toBe(true)
    expect(sale.state.rows).toHaveLength(1)
    expect(press('F3').defaultPrevented).toBe(false)
    await router.push('/pos')
    press('F12')
    expect(sale.state.rows).toHaveLength(0)
    wrapper.unmount()
  })

  it('F1 and F2 switch the search mode and the placeholder', async () => {
    const { wrapper } = await mountPos()
    const input = () => wrapper.find('.pos-goods__search input.el-input__inner').element
    press('F2')
    await flushPromises()
    expect(input().placeholder).toBe('商品名称/编号/条码')
    press('F1')
    await flushPromises()
    expect(input().placeholder).toBe('商品条码')
    wrapper.unmount()
  })
})

describe('cashier screen dialogs', () => {
  beforeEach(() => {
    service.goodsList.mockImplementation(() => ok({ data: [], total: 0 }))
  })
  afterEach(() => {
    document.body.innerHTML = ''
    vi.clearAllMocks()
  })

  it('F4 opens one customer lookup; once it has closed, F4 opens it again', async () => {
    const { wrapper } = await mountPos()
    press('F4')
    await flushPromises()
    press('F4')
    await flushPromises()
    expect(document.querySelectorAll('#customer')).toHaveLength(1)
    document.querySelector('#customer .el-dialog__headerbtn').click()
    await vi.waitFor(() => expect(document.querySelector('#customer')).toBeNull())
    press('F4')
    await flushPromises()
    expect(document.querySelectorAll('#customer')).toHaveLength(1)
    wrapper.unmount()
  })
})

describe('leaving the cashier screen', () => {
  // the host's journal of the signed-in cashier, in memory
  const kept = new Map()
  beforeEach(() => {
    service.goodsList.mockImplementation(() => ok({ data: [], total: 0 }))
    service.price.mockImplementation(() => ok({}))
    window.__HOST_INTERNALS__ = {
      invoke: async (key, { name, value }) => {
        if (key === 'journal.write') kept.set(name, JSON.parse(value))
        if (key === 'journal.remove') kept.delete(name)
        return key === 'journal.read' ? { value: null, corrupt: false } : null
      }
    }
  })
  afterEach(() => {
    delete window.__HOST_INTERNALS__
    kept.clear()
    document.body.innerHTML = ''
    vi.clearAllMocks()
  })

  // The screen goes (a route change, a sign-out) right after the last scan,
  // while the write before it is still on its way.
  it.each([
    ['the first scan, its write not yet out', [['矿泉水']], ['矿泉水']],
    ['a second scan while the first write is on its way', [['矿泉水'], ['可乐']], ['矿泉水', '可乐']]
  ])('%s: the sale on disk holds every row', async (_, scans, rows) => {
    const { wrapper, sale } = await mountPos()
    const store = useAppStore()
    store.url = 'http://bo'
    store.user = { id: 7 }
    for (const [i, [name]] of scans.entries()) {
      if (i) await flushPromises()
      sale.addChoice(goods({ id: i + 1, name, number: `G00${i + 1}`, code: `690${i + 1}` }))
    }
    wrapper.unmount()
    await flushPromises()
    expect(kept.get('sale')?.rows.map((row) => row.name)).toEqual(rows)
  })
})
