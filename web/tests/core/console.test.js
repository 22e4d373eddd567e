// Console frame: the "switchMenu" bus event and the base data it loads.
import { describe, it, expect, vi, beforeEach, beforeAll } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { h, createApp } from 'vue'
import { createRouter, createMemoryHistory } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'
import { bus } from '@/core/bus.js'
import { useAppStore, persistence } from '@/core/store.js'
import services from '@/core/registry.js'
import { connection } from '@/core/api.js'
import { journal } from '@/core/journal.js'

// the answer to service/base: an Envelope, a promise of one, or a function
// giving either (called at the request)
const reply = { current: null }
vi.mock('@/core/endpoints.js', () => ({
  service: { base: vi.fn(async () => await (typeof reply.current === 'function' ? reply.current() : reply.current)) }
}))

const stub = (name) => ({ name, render: () => h('div', { class: name }) })
vi.mock('@/router/routes.js', () => ({ routes: [] }))

function base(role) {
  return {
    state: 'success',
    info: {
      sys: { base: { title: 'T' }, report: { pos: { scene: 'ws', add: 'h', port: '1' } } },
      user: { id: 9 },
      category: [],
      warehouse: [],
      role,
      field: [],
      about: { soft: { product: 'p', edition: 'e', version: 'v', key: 'k' } }
    }
  }
}

let Console
beforeAll(async () => {
  // the first import pulls in the UI kit and takes a while in jsdom
  Console = (await import('@/views/console/index.vue')).default
}, 60000)

async function openConsole(role, answer = base(role), start = '/console') {
  reply.current = answer
  const routes = [
    { path: '/', name: 'Login', component: stub('login') },
    {
      path: '/console',
      name: 'Console',
      component: Console,
      children: ['pos', 'retail', 'customer', 'goods', 'stock', 'set'].map((p) => ({
        path: `/${p}`, name: p[0].toUpperCase() + p.slice(1), component: stub(p)
      }))
    }
  ]
  const router = createRouter({ history: createMemoryHistory(), routes })
  const pinia = createPinia()
  pinia.use(persistence)
  createApp({}).use(pinia)
  setActivePinia(pinia)
  services.$store = useAppStore()
  router.push(start)
  await router.isReady()
  const wrapper = mount({ render: () => h('div', [h(routes[1].component)]) }, {
    global: { plugins: [router, pinia], stubs: { IconPark: true, Router: true } }
  })
  await flushPromises()
  return { wrapper, router }
}

describe('console frame', () => {
  beforeEach(() => {
    localStorage.clear()
    bus.off('switchMenu')
  })

  it('drops a handler left behind by an earlier frame and answers switchMenu', async () => {
    const stale = vi.fn()
    bus.on('switchMenu', stale)
    const { router, wrapper } = await openConsole({ fun: { customer: { see: true } } })
    expect(router.currentRoute.value.path).toBe('/pos')
    bus.emit('switchMenu', 'customer')
    await flushPromises()
    expect(stale).not.toHaveBeenCalled()
    expect(router.currentRoute.value.path).toBe('/customer')
    expect(wrapper.find('.console-item.active').text()).toBe('客户')
    wrapper.unmount()
  })

  it('a switch to an entry that is not shown changes nothing', async () => {
    const { router, wrapper } = await openConsole({ fun: { customer: { see: false } } })
    bus.emit('switchMenu', 'customer')
    bus.emit('switchMenu', 'nothing')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/pos')
    expect(wrapper.findAll('.console-item').map((w) => w.text())).toEqual(['收银', '单据', '设置', '退出'])
    wrapper.unmount()
  })

  it('loads the base data into AppStore and seeds "report" once', async () => {
    localStorage.setItem('store', JSON.stringify({ soft: { pos: '1.0.2', product: 'old' } }))
    const { wrapper } = await openConsole({})
    const store = services.$store
    expect(store.user).toEqual({ id: 9 })
    expect(store.soft).toEqual({ pos: '1.0.2', product: 'p', edition: 'e', version: 'v', key: 'k' })
    expect(JSON.parse(localStorage.getItem('report'))).toEqual({ pos: { scene: 'ws', add: 'h', port: '1' } })
    wrapper.unmount()
  })

  it('a frame left before its base data arrives stays left', async () => {
    let answer
    const { router, wrapper } = await openConsole({}, new Promise((r) => { answer = r }))
    await router.push('/')
    wrapper.unmount()
    answer(base({}))
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/')
    expect(services.$store.user).toEqual({})
  })

  it('base data that got no answer is asked for again once the server answers, then the cashier opens', async () => {
    // a reload on the settings page while the back-office cannot be reached:
    // ApiClient tells the strip, then rejects without a response
    const unreachable = () => {
      connection.failed(connection.begin())
      return Promise.reject(Object.assign(new Error('Network Error'), { code: 'ERR_NETWORK' }))
    }
    const { router, wrapper } = await openConsole({}, unreachable, '/set')
    expect(router.currentRoute.value.path).toBe('/set')
    expect(wrapper.findAll('.console-item').map((w) => w.text())).toEqual(['退出'])
    reply.current = base({})
    // any answer, the strip's own check among them, tells that the server is back
    connection.answered(connection.begin())
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/pos')
    expect(services.$store.user).toEqual({ id: 9 })
    wrapper.unmount()
  })

  it('journal writes failing show beside the connection strip until one succeeds, the focus staying where it is', async () => {
    const { wrapper } = await openConsole({})
    const input = document.createElement('input')
    document.body.append(input)
    input.focus()
    const strips = () => wrapper.findAll('.console-strip').map((w) => w.text())
    expect(strips()).toEqual([])
    // what the journal sets when the host answers a write with a failure
    journal.state.failing = 'journal entry sale could not be written: No space left on device'
    connection.failed(connection.begin())
    await flushPromises()
    expect(strips()).toHaveLength(2)
    expect(strips()[0]).toMatch(/^无法连接服务器/)
    expect(strips()[1]).toBe('本地恢复记录无法写入')
    expect(wrapper.find('.console-strip--journal').attributes('role')).toBe('status')
    expect(document.activeElement).toBe(input)
    journal.state.failing = ''
    connection.answered(connection.begin())
    await flushPromises()
    expect(strips()).toEqual([])
    input.remove()
    wrapper.unmount()
  })

  // The base data's request fails without an answer while another request
  // is answered before the frame hears of the failure: the strip is up again
  // at once, so no later answer would ever ask again.
  it.each([
    ['another answer in the same moment', (answered) => answered()],
    ['another answer a moment later', (answered) => Promise.resolve().then(answered)]
  ])('base data lost at a reload with %s: asked for again, then the cashier opens', async (_, other) => {
    let calls = 0
    const lost = () => {
      calls += 1
      if (calls > 1) return base({})
      connection.failed(connection.begin())
      other(() => connection.answered(connection.begin()))
      return Promise.reject(Object.assign(new Error('Network Error'), { code: 'ERR_NETWORK' }))
    }
    const { router, wrapper } = await openConsole({}, lost, '/set')
    await flushPromises()
    expect(calls).toBe(2)
    expect(router.currentRoute.value.path).toBe('/pos')
    wrapper.unmount()
  })

  it('refused base data is not asked for again', async () => {
    const { router, wrapper } = await openConsole({}, { state: 'error', message: '账号已停用' }, '/set')
    connection.failed(connection.begin())
    reply.current = base({})
    connection.answered(connection.begin())
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/set')
    wrapper.unmount()
  })
})
