// The "客显屏" dialog mounted in jsdom: the switch and the monitor choice kept
// in "store" as the theme is, and what it says without a second monitor or a host.
import { describe, it, expect, afterEach, beforeEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { persistence, useAppStore } from '@/core/store.js'
import DisplaySet from '@/views/set/display.vue'

function mountDialog(monitors) {
  if (monitors) window.__HOST_INTERNALS__ = { invoke: async (key) => (key === 'display.monitors' ? monitors : null) }
  const pinia = createPinia()
  pinia.use(persistence)
  setActivePinia(pinia)
  return mount(DisplaySet, { global: { plugins: [pinia] }, attachTo: document.body })
}

const radios = (wrapper) => wrapper.findAll('.el-radio').map((r) => r.text())

describe('the customer display setting', () => {
  beforeEach(() => localStorage.clear())
  afterEach(() => {
    delete window.__HOST_INTERNALS__
    document.body.innerHTML = ''
  })

  it.each([
    ['two monitors: on and off only', { monitors: ['DP-1', 'HDMI-1'], cashier: 0 }, [], ''],
    ['three monitors: which one, the cashier\'s left out', { monitors: ['DP-1', 'HDMI-1', 'HDMI-2'], cashier: 1 }, ['自动', 'DP-1', 'HDMI-2'], ''],
    ['one monitor', { monitors: ['DP-1'], cashier: 0 }, [], '未检测到第二台显示器'],
    ['a browser', null, [], '浏览器中无法使用客显屏']
  ])('%s', async (_, monitors, offered, note) => {
    const wrapper = mountDialog(monitors)
    await flushPromises()
    expect(radios(wrapper)).toEqual(offered)
    expect(wrapper.find('.display-set__none').exists() ? wrapper.find('.display-set__none').text() : '').toBe(note)
  })

  it('is on by default and kept in "store" as it is switched and a monitor is picked', async () => {
    const wrapper = mountDialog({ monitors: ['DP-1', 'HDMI-1', 'HDMI-2'], cashier: 0 })
    await flushPromises()
    const store = useAppStore()
    expect(store.display).toEqual({ on: true, monitor: '' })
    await wrapper.find('.el-switch').trigger('click')
    await wrapper.findAll('.el-radio')[2].trigger('click')
    await flushPromises()
    expect(JSON.parse(localStorage.getItem('store')).display).toEqual({ on: false, monitor: 'HDMI-2' })
    expect(Object.keys(localStorage).sort()).toEqual(['store'])
  })
})
