// The settlement dialog mounted in jsdom with the back-office replaced: the
// bus events while it is shown, the receipt hook, the completion view and
// what the scan-to-pay dialogs are given.
import { describe, it, expect, vi, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'

const { retail, person, wechat, alipay, printReceipt } = vi.hoisted(() => ({
  retail: { save: vi.fn(), examine: vi.fn() },
  person: { record: vi.fn() },
  // the scan-to-pay dialogs import their endpoints by name
  wechat: { pay: vi.fn(), query: vi.fn() },
  alipay: { pay: vi.fn(), query: vi.fn() },
  printReceipt: vi.fn()
}))
vi.mock('@/core/endpoints.js', () => ({ retail, person, wechat, alipay }))
vi.mock('@/print/receipt.js', () => ({ printReceipt }))

const { bus } = await import('@/core/bus.js')
const { useAppStore } = await import('@/core/store.js')
const { initialHeader } = await import('@/views/pos/sale/document.js')
const Settle = (await import('@/views/pos/settle/SettleDialog.vue')).default
const ScanPay = (await import('@/views/pos/settle/ScanPay.vue')).default

const ok = (info) => Promise.resolve({ state: 'success', message: '', info })

function mountSettle({ total = 0, receipt = false } = {}) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const store = useAppStore()
  store.sys = { fun: { iro: 0.01 }, pay: { cash: { state: true, account: 1 }, wechat: { state: true, account: 3 } } }
  store.user = { id: 7, frame: 3, person: 9 }
  store.receipt = receipt
  const change = vi.fn()
  const close = vi.fn()
  const form = { ...initialHeader(), total, actual: total }
  const wrapper = mount(Settle, {
    props: { customer: {}, form, info: [{ goods: 1 }], change, close },
    global: { plugins: [pinia] },
    attachTo: document.body
  })
  return { wrapper, change, close }
}

describe('settlement dialog', () => {
  afterEach(() => {
    document.body.innerHTML = ''
    vi.clearAllMocks()
  })

  it('listens to "settle" and "receipt" only while shown; the wallets see it close', async () => {
    person.record.mockImplementation(() => ok({ data: [] }))
    const { wrapper, change } = mountSettle()
    expect([bus.handlers('settle').length, bus.handlers('receipt').length]).toEqual([1, 1])
    const { form } = change.mock.calls[0][0]
    expect([form.frame, form.user, form.person]).toEqual([3, 7, 9])
    expect(form.time).toMatch(/^\d{4}-\d{2}-\d{2}$/)
    const wallets = wrapper.findAllComponents(ScanPay)
    expect(wallets.map((w) => w.props('type'))).toEqual(['wechat', 'alipay'])
    expect(wallets[0].props('alive')()).toBe(true)
    wrapper.unmount()
    expect([bus.handlers('settle').length, bus.handlers('receipt').length]).toEqual([0, 0])
    expect(wallets[0].props('alive')()).toBe(false)
  })

  it.each([
    [true, [[51], [51]]],
    [false, [[51]]]
  ])('F5 saves and examines; with automatic printing %s the receipts are %o after F8', async (receipt, prints) => {
    person.record.mockImplementation(() => ok({ data: [] }))
    retail.save.mockImplementation(() => ok(51))
    retail.examine.mockImplementation(() => ok(null))
    const { wrapper, change, close } = mountSettle({ receipt })
    bus.emit('receipt')
    expect(printReceipt).not.toHaveBeenCalled()
    bus.emit('settle')
    await flushPromises()
    expect(retail.examine).toHaveBeenCalledWith({ id: [51] }, { layer: true })
    expect(wrapper.text()).toContain('收银完成')
    expect(change.mock.calls.at(-1)[0].form.id).toBe(51)
    bus.emit('receipt')
    expect(printReceipt.mock.calls).toEqual(prints)

    const reset = vi.fn()
    bus.on('reset', reset)
    await wrapper.findAll('button').find((b) => b.text() === 'ESC完成').trigger('click')
    expect(reset).toHaveBeenCalledWith(false)
    expect(close).toHaveBeenCalledTimes(1)
    bus.off('reset', reset)
    wrapper.unmount()
  })

  it('a wallet payment booked through the scan-to-pay props saves the sale once', async () => {
    person.record.mockImplementation(() => ok({ data: [] }))
    retail.save.mockImplementation(() => ok(52))
    retail.examine.mockImplementation(() => ok(null))
    const { wrapper } = mountSettle({ total: 20 })
    const wechat = wrapper.findAllComponents(ScanPay)[0]
    expect(wechat.props('amount')()).toBe(20)
    const line = { type: 'wechat', money: 20, number: 'WX1', account: 3 }
    expect(wechat.props('book')(line)).toBe(true)
    expect(wechat.props('book')(line)).toBe(false)
    bus.emit('settle')
    await flushPromises()
    expect(retail.save).toHaveBeenCalledTimes(1)
    expect(retail.save.mock.calls[0][0].form.accounts).toEqual([line])
    expect(wrapper.text()).toContain('收银完成')
    wrapper.unmount()
  })
})
