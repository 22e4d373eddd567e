// The outline icon set is registered under every name of the set at start-up,
// before its code is loaded; an icon addressed by name then shows the set's
// own picture.
import { describe, it, expect, vi } from 'vitest'
import { createApp, h, resolveComponent } from 'vue'
import { mount } from '@vue/test-utils'
import * as outline from '@element-plus/icons-vue'
import { installOutlineIcons } from '@/core/icons.js'

const setNames = Object.keys(outline).filter((name) => /^[A-Z]/.test(name))

describe('outline icons', () => {
  it('registers every name of the set', () => {
    const app = createApp({})
    installOutlineIcons(app)
    expect(setNames.length).toBeGreaterThan(200)
    for (const name of setNames) expect(app.component(name), name).toBeTruthy()
  })

  it.each(['User', 'Edit', 'ShoppingCart'])('<%s /> by name shows the set\'s picture', async (name) => {
    const Shown = { render: () => h(resolveComponent(name)) }
    const wrapper = mount(Shown, { global: { plugins: [{ install: installOutlineIcons }] } })
    await vi.waitFor(() => expect(wrapper.html()).not.toBe(''), { timeout: 10000 })
    const own = mount(outline[name])
    expect(wrapper.html()).toBe(own.html())
  })
})
