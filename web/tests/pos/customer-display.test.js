// The cashier screen's feed of the customer display, with a sale and the
// settlement as plain reactive state and the frames run by hand.
import { describe, it, expect, vi, afterEach } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, nextTick, reactive } from 'vue'
import { THANKS_MS } from '@/core/display.js'
import { settlement } from '@/views/pos/settle/display.js'
import { useCustomerDisplay } from '@/views/pos/useCustomerDisplay.js'

function counter({ host = true } = {}) {
  const sale = { state: reactive({ rows: [], header: { total: '0' } }) }
  const sent = []
  const frames = []
  vi.stubGlobal('requestAnimationFrame', (work) => frames.push(work))
  const deps = {
    invoke: vi.fn(async (key, { snapshot }) => sent.push(snapshot)),
    say: vi.fn(),
    shop: () => '一号店',
    host: () => host
  }
  const wrapper = mount(defineComponent({ setup: () => useCustomerDisplay(sale, deps), render: () => null }))
  const frame = async () => {
    await nextTick()
    frames.splice(0).forEach((work) => work())
    await nextTick()
  }
  const screens = () => sent.map((s) => s.screen)
  return { sale, sent, deps, wrapper, frame, screens }
}

const row = (uuid, nums = 1) => ({ uuid, name: '鼠标', nums, total: String(19.9 * nums) })

describe('the customer display fed by the cashier screen', () => {
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
    Object.assign(settlement, { open: false, due: 0, paid: 0, change: 0, wallet: '', done: false })
  })

  it('a sale, its settlement, the thanks for a few seconds, then the welcome', async () => {
    vi.useFakeTimers()
    const c = counter()
    await c.frame()
    c.sale.state.rows.push(row('a'))
    c.sale.state.header.total = '19.9'
    await c.frame()
    c.sale.state.rows[0].nums = 2
    await c.frame()
    Object.assign(settlement, { open: true, due: '39.8', paid: '0' })
    await c.frame()
    Object.assign(settlement, { paid: '50', change: '10.2' })
    await c.frame()
    settlement.done = true
    await c.frame()
    // ESC完成: the dialog goes, the sale is reset
    Object.assign(settlement, { open: false, done: false })
    c.sale.state.rows.splice(0)
    await c.frame()
    expect(c.screens()).toEqual(['idle', 'sale', 'sale', 'settle', 'settle', 'thanks'])
    expect(c.sent[2]).toMatchObject({ rows: [{ quantity: '2' }], last: 0 })
    expect(c.sent.at(-1)).toEqual({ screen: 'thanks', shop: '一号店', due: '39.8', paid: '50', change: '10.2' })
    vi.advanceTimersByTime(THANKS_MS)
    await c.frame()
    expect(c.sent.at(-1)).toEqual({ screen: 'idle', shop: '一号店' })
  })

  it('the next customer\'s first scan ends the thanks at once', async () => {
    vi.useFakeTimers()
    const c = counter()
    Object.assign(settlement, { open: true, due: '1', paid: '1' })
    settlement.done = true
    await c.frame()
    Object.assign(settlement, { open: false, done: false })
    await c.frame()
    c.sale.state.rows.push(row('b'))
    await c.frame()
    expect(c.screens()).toEqual(['thanks', 'sale'])
  })

  it('one snapshot a frame; a refusal is told to the cashier once', async () => {
    const c = counter()
    c.deps.invoke.mockRejectedValue(new Error('display snapshot is larger than 64 KiB'))
    for (let i = 0; i < 3; i++) c.sale.state.rows.push(row(String(i)))
    await c.frame()
    c.sale.state.rows.push(row('x'))
    await c.frame()
    await new Promise((resolve) => setTimeout(resolve))
    expect(c.deps.invoke).toHaveBeenCalledTimes(2)
    expect(c.deps.say.mock.calls).toEqual([['warning', '客显屏无法显示：display snapshot is larger than 64 KiB']])
  })

  it('leaving the cashier screen shows the welcome; a browser without the host sends nothing', async () => {
    const c = counter()
    c.sale.state.rows.push(row('a'))
    await c.frame()
    c.wrapper.unmount()
    await c.frame()
    expect(c.screens()).toEqual(['sale', 'idle'])
    const browser = counter({ host: false })
    browser.sale.state.rows.push(row('a'))
    await browser.frame()
    expect(browser.deps.invoke).not.toHaveBeenCalled()
  })
})
