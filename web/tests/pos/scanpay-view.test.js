// The scan dialog mounted in jsdom: focus after opening and the busy "收款".
import { describe, it, expect, vi, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'

const { wechat } = vi.hoisted(() => ({ wechat: { pay: vi.fn(), query: vi.fn() } }))
vi.mock('@/core/endpoints.js', () => ({ wechat, alipay: { pay: vi.fn(), query: vi.fn() } }))

const ScanPay = (await import('@/views/pos/settle/ScanPay.vue')).default

function mountScan(type = 'wechat') {
  const pinia = createPinia()
  setActivePinia(pinia)
  return mount(ScanPay, {
    props: { type, amount: () => '10', book: vi.fn(), alive: () => true },
    global: { plugins: [pinia] },
    attachTo: document.body
  })
}

const codeInput = () => document.querySelector('.scan-pay input')
const chargeButton = () => [...document.querySelectorAll('.scan-pay button')].find((b) => b.textContent.includes('收款'))

describe('scan dialog', () => {
  afterEach(() => {
    vi.useRealTimers()
    document.body.innerHTML = ''
  })

  it('opens, shows the guide picture and focuses the code input 100 ms later', async () => {
    vi.useFakeTimers()
    const wrapper = mountScan()
    expect(wrapper.vm.showing).toBe(false)
    wrapper.vm.open()
    await nextTick()
    expect(wrapper.vm.showing).toBe(true)
    expect(document.querySelector('.scan-pay__steps').getAttribute('src')).toBe('/static/img/pos/steps.png')
    expect(codeInput().getAttribute('placeholder')).toBe('请扫描客户收款码')
    document.body.focus()
    await vi.advanceTimersByTimeAsync(99)
    expect(document.activeElement).not.toBe(codeInput())
    await vi.advanceTimersByTimeAsync(1)
    expect(document.activeElement).toBe(codeInput())
    wrapper.unmount()
  })

  it.each([
    ['wechat', '微信支付', true],
    ['alipay', '支付宝', false]
  ])('%s: titled %s, large code input %s', async (type, title, large) => {
    const wrapper = mountScan(type)
    wrapper.vm.open()
    await nextTick()
    expect(document.querySelector('.scan-pay .el-dialog__title').textContent).toBe(title)
    expect(document.querySelector('.scan-pay__code').classList.contains('el-input--large')).toBe(large)
    wrapper.unmount()
  })

  it('"收款" is busy while the charge is out', async () => {
    let answer
    wechat.pay.mockImplementation(() => new Promise((resolve) => (answer = resolve)))
    const wrapper = mountScan()
    wrapper.vm.open()
    await nextTick()
    const input = codeInput()
    input.value = '134567890123456780'
    input.dispatchEvent(new Event('input'))
    await nextTick()
    chargeButton().click()
    await nextTick()
    expect(wechat.pay).toHaveBeenCalledTimes(1)
    expect(chargeButton().classList.contains('is-loading')).toBe(true)
    answer({ state: 'error', message: '付款码已失效', info: '' })
    await flushPromises()
    expect(chargeButton().classList.contains('is-loading')).toBe(false)
    expect(codeInput().value).toBe('')
    wrapper.unmount()
  })
})
