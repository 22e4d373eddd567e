import { describe, it, expect, afterEach, vi } from 'vitest'
import { createApp, h, defineComponent, nextTick, resolveComponent } from 'vue'
import { vnode } from '@/core/vnode.js'
import services from '@/core/registry.js'

// A view that follows the dialog contract: buttons into `to`, `close` when done.
const View = defineComponent({
  props: { to: String, close: Function, text: String },
  setup(props) {
    return () => h('div', { class: 'view' }, [
      h('span', { class: 'text' }, props.text),
      h('span', { class: 'service' }, typeof services.$fun)
    ])
  }
})

async function settle() {
  for (let i = 0; i < 5; i++) {
    await nextTick()
    await new Promise((r) => setTimeout(r, 20))
  }
}

describe('DialogRenderer', () => {
  afterEach(() => { document.body.innerHTML = '' })

  it('renders a dialog in its own container with a footer slot', async () => {
    const renderer = vnode()
    renderer.dialog({ title: '打印配置', width: '420', slot: { footer: { class: 'u123456' } } }, View, { text: 'hello', to: '.u123456' }).render()
    await settle()
    const containers = document.querySelectorAll('body > .vnode')
    expect(containers).toHaveLength(1)
    expect(containers[0].querySelector('.el-dialog__title').textContent).toBe('打印配置')
    expect(containers[0].querySelector('.view .text').textContent).toBe('hello')
    expect(containers[0].querySelector('.u123456')).not.toBe(null)
    expect(renderer.dom).toBe(containers[0])
    expect(renderer.app).not.toBe(null)
    expect(renderer.com).not.toBe(null)
  })

  it('removes itself after close', async () => {
    const renderer = vnode()
    renderer.dialog({ title: 'A' }, View).render()
    await settle()
    renderer.close()
    await settle()
    await new Promise((r) => setTimeout(r, 400))
    await settle()
    expect(document.querySelector('.vnode')).toBe(null)
    expect(renderer.app).toBe(null)
    expect(renderer.com).toBe(null)
    expect(renderer.dom).toBe(null)
  })

  // The drawer's code arrives on first use: this runs before any other drawer.
  it('a drawer closed before it arrived removes itself and says so', async () => {
    const closed = vi.fn()
    const renderer = vnode()
    renderer.drawer({ title: 'D', onClosed: closed }, View).render()
    renderer.close()
    await vi.waitFor(() => expect(document.querySelector('.vnode')).toBe(null), { timeout: 15000 })
    expect(closed).toHaveBeenCalledTimes(1)
    expect(renderer.dom).toBe(null)
  })

  it('removes itself after its own close button', async () => {
    const renderer = vnode()
    renderer.drawer({ title: 'D' }, View).render()
    const button = await vi.waitFor(() => {
      const found = document.querySelector('.vnode .el-drawer__close-btn')
      if (!found) throw new Error('the drawer has not arrived')
      return found
    }, { timeout: 15000 })
    await settle()
    button.click()
    await settle()
    await new Promise((r) => setTimeout(r, 400))
    await settle()
    expect(document.querySelector('.vnode')).toBe(null)
  })

  it('keeps several renderers apart', async () => {
    const a = vnode().dialog({ title: 'A' }, View, { text: 'a' }).render()
    const b = vnode().dialog({ title: 'B' }, View, { text: 'b' }).render()
    await settle()
    expect(document.querySelectorAll('.vnode')).toHaveLength(2)
    a.close()
    await settle()
    await new Promise((r) => setTimeout(r, 400))
    await settle()
    expect(document.querySelectorAll('.vnode')).toHaveLength(1)
    expect(document.querySelector('.vnode .text').textContent).toBe('b')
    b.unrender()
    expect(document.querySelectorAll('.vnode')).toHaveLength(0)
  })

  it('shares the application context', async () => {
    const app = createApp({ render: () => null })
    app.component('GlobalThing', { render: () => h('i', { class: 'global-thing' }) })
    const Uses = { render: () => h('div', [h(resolveComponent('GlobalThing'))]) }
    vnode(app._context).dialog({ title: 'C' }, Uses).render()
    await settle()
    expect(document.querySelector('.vnode .global-thing')).not.toBe(null)
  })

  it('close before render is an error', () => {
    expect(() => vnode().close()).toThrow()
  })
})
