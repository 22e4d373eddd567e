// The console's inner view: kept-alive modules and embedded pages created once.
import { describe, it, expect, vi, beforeEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { h, ref } from 'vue'
import { createRouter, createMemoryHistory, RouterView } from 'vue-router'

const created = { A: 0, B: 0, R: 0, S: 0 }

vi.mock('@/router/routes.js', () => {
  const counter = (name, cls) => ({
    name,
    setup() {
      created[name] += 1
      const n = ref(0)
      return () => h('div', { class: cls, onClick: () => n.value++ }, `${cls}${n.value}`)
    }
  })
  return {
    routes: [
      { path: '/', name: 'Login', component: { render: () => h('div') } },
      {
        path: '/console',
        name: 'Console',
        component: { render: () => h('div') },
        children: [
          { path: '/a', name: 'A', component: counter('A', 'a') },
          { path: '/b', name: 'B', component: () => Promise.resolve(counter('B', 'b')) },
          { path: '/r', name: 'R', meta: { iframe: true }, component: counter('R', 'r') },
          { path: '/s', name: 'S', meta: { iframe: true }, component: () => Promise.resolve(counter('S', 's')) }
        ]
      }
    ]
  }
})

async function setup() {
  const { routes } = await import('@/router/routes.js')
  const Router = (await import('@/views/console/Router.vue')).default
  routes[1].component = { render: () => h(Router) }
  const router = createRouter({ history: createMemoryHistory(), routes })
  router.push('/a')
  await router.isReady()
  const wrapper = mount({ render: () => h(RouterView) }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  const go = async (path) => {
    await router.push(path)
    await flushPromises()
    await new Promise((r) => setTimeout(r, 0))
    await flushPromises()
  }
  const all = (cls) => [...document.body.querySelectorAll(`.${cls}`)]
  const one = (cls) => all(cls)[0]
  const visible = (cls) => all(cls).filter((el) => el.style.display !== 'none')
  const click = async (cls) => {
    one(cls).click()
    await flushPromises()
  }
  return { wrapper, go, visible, one, click }
}

describe('console Router', () => {
  beforeEach(() => { for (const k of Object.keys(created)) created[k] = 0 })

  it('keeps module views and their state across switches', async () => {
    const { wrapper, go, one, click } = await setup()
    await click('a')
    expect(one('a').textContent).toBe('a1')
    await go('/b')
    expect(one('a')).toBeUndefined()
    expect(one('b')).toBeDefined()
    await go('/r')
    expect(one('b')).toBeUndefined()
    await go('/a')
    expect(one('a').textContent).toBe('a1')
    await go('/b')
    expect(created).toMatchObject({ A: 1, B: 1 })
    wrapper.unmount()
  })

  it('creates embedded pages on their first visit only and then hides them', async () => {
    const { wrapper, go, visible, one, click } = await setup()
    expect(created.R).toBe(0)
    expect(created.S).toBe(0)
    await go('/r')
    expect(created.R).toBe(1)
    expect(visible('r')).toHaveLength(1)
    await click('r')
    await go('/a')
    expect(one('r')).toBeDefined()
    expect(visible('r')).toHaveLength(0)
    await go('/s')
    expect(visible('s')).toHaveLength(1)
    expect(visible('r')).toHaveLength(0)
    await go('/r')
    expect(visible('r')).toHaveLength(1)
    expect(one('r').textContent).toBe('r1')
    expect(created).toMatchObject({ R: 1, S: 1 })
    // the outlet shows nothing while an embedded page is current
    expect(one('a')).toBeUndefined()
    wrapper.unmount()
  })
})
