// Support for the cashier screen's browser tests (pos, settle and hostile
// specs) and its benchmarks (bench/pos/screen.mjs, settle.mjs, window.mjs):
// the shared harness with a back-office that knows a goods catalogue, scans
// and customers. Holds no tests; named without ".spec" so the test runner
// does not take it for a test file.
import { startHarness, serveBackoffice, ok, baseInfo, TOKEN, BACKOFFICE } from './harness.js'
import { goods as sample, boxed } from '../tests/pos/fixtures.js'

// The goods catalogue: three named goods, then generic ones up to `count`.
export const goods = (over) => sample({ category: 1, ...over })

export function catalogue(count = 45) {
  const list = [
    goods(),
    goods({ id: 2, name: '可乐', code: '6902', retail: 3, tax: 0 }),
    goods({ id: 3, name: '无仓商品', code: 'NOWH', warehouse: '', warehouse_data: null })
  ]
  for (let i = 4; i <= count; i++) list.push(goods({ id: i, name: `商品${i}`, code: `C${i}`, retail: i }))
  // a picture the back-office serves, and one it does not
  list[3].img = `${BACKOFFICE}/storage/goods/4.png`
  list[4].img = `${BACKOFFICE}/missing/5.png`
  const box = [
    { spec: '', cell: 11, retail: 3, code: 'BOX' },
    { spec: '', cell: 12, retail: 30, code: 'BOX12' }
  ]
  list.push(goods(boxed({ id: 900, name: '整箱可乐', code: 'BOX', price_data: box })))
  for (let i = 1; i <= 5; i++) list.push(goods({ id: 1000 + i, name: `零食${i}`, code: `S${i}`, category: 2, category_data: { name: '零食' } }))
  return list
}

// The cashier has no warehouse of its own, so goods without one fail the row check.
export const posBase = () =>
  baseInfo({
    user: { id: 1, name: '收银员', frame: 1, person: 1, warehouse: '', warehouse_data: null },
    category: [
      { id: 1, name: '饮料' },
      { id: 2, name: '零食' }
    ]
  })

export function posApi(list) {
  const query = (call) => new URLSearchParams(call.query)
  return {
    'service/base': () => ok(posBase()),
    'service/goodsList': (call) => {
      const q = query(call)
      const category = Number(q.get('categorys'))
      const text = q.getAll('fields[]')[0] ?? ''
      const found = list.filter(
        (g) => (category === 0 || g.category === category) && (text === '' || g.name.includes(text) || g.code === text)
      )
      const size = Number(q.get('size'))
      const page = Number(q.get('page'))
      return ok({ data: found.slice((page - 1) * size, page * size), total: found.length })
    },
    'service/goodsScan': (call) => {
      const value = query(call).get('value')
      if (value === 'REPEAT') return { state: 'repeat', message: '序列号已存在', info: {} }
      const line = (g) => (g.price_data || []).find((p) => p.code === value)
      const hit = list.find((g) => g.code === value || line(g))
      if (!hit) return { state: 'error', message: '商品不存在', info: {} }
      const found = line(hit)
      const price = found
        ? { ...found, spec_data: null, cell_data: hit.cell_list.find((c) => c.id === found.cell) ?? null }
        : { spec: '', cell: '', retail: hit.retail, code: value }
      return ok({ goods: hit, price, type: 'default' })
    },
    'service/price': () => ok({}),
    'customer/record': (call) => {
      const text = query(call).getAll('fields[]')[0]
      const data = text === '张三' ? [{ id: 5, name: '张三', number: 'K5', grade: '', money: 0, integral: 0 }] : []
      return ok({ data, total: data.length })
    }
  }
}

/**
 * `open()` gives a fresh page on #/pos with the console's base data loaded and
 * the first goods page shown; `init` runs a script in the page before the
 * application; `api` adds or replaces back-office answers. `page.queries(path)` lists the query parameters of the calls
 * made to an endpoint; `page.api.set(path, handler)` replaces one.
 * Serves web/dist: build it first (npm run build).
 */
export async function startPos({ list = catalogue(), viewport = { width: 1440, height: 900 } } = {}) {
  const h = await startHarness()
  const served = new Map()
  return {
    // served: the back-office is a real server on loopback instead of routes
    async open({ init, api = {}, served: real = false } = {}) {
      const answers = { ...posApi(list), ...api }
      const server = real ? await serveBackoffice(h.origin, answers) : null
      const page = server
        ? await h.open({ token: TOKEN, path: null, store: { url: server.url }, bases: [], viewport })
        : await h.open({ token: TOKEN, path: null, api: answers, viewport })
      if (server) {
        page.api = server
        served.set(page, server)
      }
      if (init) await page.context().addInitScript(init.fn, init.arg)
      page.queries = (path) => page.api.calls(path).map((call) => new URLSearchParams(call.query))
      await page.goto(`${h.origin}/#/pos`)
      await page.locator('.pos').waitFor()
      await page.locator('.goods-card').first().waitFor()
      return page
    },
    async close(page) {
      try {
        await h.close(page)
      } finally {
        await served.get(page)?.stop()
        served.delete(page)
      }
    },
    stop: () => h.stop()
  }
}
