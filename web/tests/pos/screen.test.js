import { describe, it, expect, vi } from 'vitest'
import { keyAction, FUNCTION_KEYS } from '@/views/pos/useFunctionKeys.js'
import { plain, yuan, position } from '@/views/pos/sale/format.js'
import { searchKey, useGoodsPage } from '@/views/pos/components/useGoodsPage.js'
import { goods, makeSale } from './fixtures.js'

describe('function keys', () => {
  it.each([
    ['F1', 'scan', null],
    ['F2', 'search', null],
    ['F4', 'customer', null],
    ['F5', 'settle', 'emitSettle'],
    ['F8', null, 'emitReceipt'],
    ['F9', 'hold', null],
    ['F10', 'takeUp', null],
    ['F12', 'reset', null],
    ['F3', null, null],
    ['Enter', null, null]
  ])('%s → %s, while settling %s', (key, plainAction, settling) => {
    expect(keyAction(key, false)).toBe(plainAction)
    expect(keyAction(key, true)).toBe(settling)
  })

  it('suppresses exactly the eight keys', () => {
    expect(FUNCTION_KEYS).toEqual(['F1', 'F2', 'F4', 'F5', 'F8', 'F9', 'F10', 'F12'])
  })
})

describe('search box key', () => {
  it.each([
    ['Enter going down', { key: 'Enter', keyCode: 13 }, true],
    ['Enter ending a composition', { key: 'Enter', keyCode: 13, isComposing: true }, false],
    ['Enter seen by the input method', { key: 'Process', keyCode: 229 }, false],
    ['Enter with keyCode 229', { key: 'Enter', keyCode: 229 }, false],
    ['a held Enter repeating', { key: 'Enter', keyCode: 13, repeat: true }, false],
    ['another key', { key: 'a', keyCode: 65 }, false]
  ])('%s searches: %s', (_, event, searches) => {
    expect(searchKey(event)).toBe(searches)
  })
})

describe('display', () => {
  it.each([
    [12.5, '12.5'],
    ['12.50', '12.5'],
    ['0.30', '0.3'],
    [1e-7, '0.0000001'],
    [-3, '-3'],
    ['', '0'],
    [100, '100']
  ])('plain(%o) = %s', (value, text) => {
    expect(plain(value)).toBe(text)
  })

  it('prices carry ￥ and positions at least two digits', () => {
    expect(yuan('30.510')).toBe('￥30.51')
    expect([0, 9, 99].map(position)).toEqual(['01', '10', '100'])
  })
})

describe('goods page', () => {
  const deferred = () => {
    let resolve, reject
    const promise = new Promise((done, fail) => { resolve = done; reject = fail })
    return { promise, resolve, reject }
  }

  it('only the latest goods-list reply fills the grid, a refused stale one tells nothing', async () => {
    const replies = [deferred(), deferred()]
    const goodsList = vi.fn(() => replies[goodsList.mock.calls.length - 1].promise)
    const tell = vi.fn()
    const page = useGoodsPage({ service: { goodsList }, order: () => 'id desc', sale: {}, tell, focus: () => {} })
    const first = page.changePage(2)
    const second = page.changePage(3)
    replies[1].resolve({ state: 'success', info: { data: [{ id: 3 }], total: 90 } })
    await second
    replies[0].resolve({ state: 'error', message: 'late', info: {} })
    await first
    expect(page.goods.value).toEqual([{ id: 3 }])
    expect(page.total.value).toBe(90)
    expect(tell).not.toHaveBeenCalled()
  })

  it.each([
    ['a renewed page asks for the kept goods page',
      { mode: 'search', keyword: '茶', category: 7, page: 3, size: 60 },
      { mode: 'search', keyword: '茶', category: 7, page: 3, size: 60 }],
    ['what it cannot take stays as it starts',
      { mode: 'other', keyword: 5, page: -1, size: 7 },
      { mode: 'scan', keyword: '', category: 0, page: 1, size: 30 }],
    ['nothing kept', null, { mode: 'scan', keyword: '', category: 0, page: 1, size: 30 }]
  ])('%s', async (_, kept, screen) => {
    const goodsList = vi.fn(async () => ({ state: 'success', info: { data: [], total: 0 } }))
    const page = useGoodsPage({ service: { goodsList }, order: () => '', sale: {}, tell: vi.fn(), focus: () => {} })
    await page.restoreScreen(kept)
    expect(page.screen()).toEqual(screen)
    expect(goodsList).toHaveBeenCalledWith(expect.objectContaining({ page: screen.page, size: screen.size, categorys: screen.category, fields: [screen.keyword] }))
  })

  // Each scan is answered by hand; `typed` is what the scanner puts in the box
  // before the reply comes.
  // The code that comes back is selected, so the next scan replaces it.
  it.each([
    ['accepted, nothing typed since', 'success', '', '', 'focus'],
    ['accepted, next code typed since', 'success', '6904', '6904', 'focus'],
    ['refused, nothing typed since', 'error', '', '6903', 'select'],
    ['refused, next code typed since', 'error', '6904', '6904', 'focus'],
    ['failed in transport, nothing typed since', 'failed', '', '6903', 'select'],
    ['failed in transport, next code typed since', 'failed', '6904', '6904', 'focus']
  ])('scan %s', async (_, state, typed, box, focused) => {
    const reply = deferred()
    const goodsScan = vi.fn(() => reply.promise)
    const { sale } = makeSale()
    const tell = vi.fn()
    const seen = []
    const page = useGoodsPage({ service: { goodsScan }, order: () => '', sale, tell, focus: () => seen.push('focus'), select: () => seen.push('select') })
    page.keyword.value = '6903'
    const pending = page.search()
    expect(page.keyword.value).toBe('')
    page.keyword.value = typed
    if (state === 'failed') reply.reject(new Error('Network Error'))
    else reply.resolve(state === 'success'
      ? { state, info: { goods: goods(), price: {}, type: 'code' } }
      : { state, message: '未查询到商品信息', info: {} })
    await pending
    expect(goodsScan).toHaveBeenCalledWith({ value: '6903', serial: 1 }, { timeout: 15000 })
    expect(page.keyword.value).toBe(box)
    expect(seen).toEqual([focused])
    expect(sale.state.rows.length).toBe(state === 'success' ? 1 : 0)
    expect(sale.state.pending).toEqual([])
    // a failed request was reported by ApiClient already
    expect(tell).toHaveBeenCalledTimes(state === 'error' ? 1 : 0)
  })
})
