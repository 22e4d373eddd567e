// Support for the cashier end-to-end tests: builds the content once, serves it
// on 127.0.0.1, runs headless Chromium and answers the back-office from memory.
// Holds no tests itself.
import { createServer } from 'node:http'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { goods as sample } from '../tests/pos/fixtures.js'

const WEB = fileURLToPath(new URL('..', import.meta.url))
export const BACKOFFICE = 'http://backoffice.test'

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml'
}

// The goods catalogue: three named goods, then generic ones up to 45.
export const goods = (over) => sample({ category: 1, ...over })

export function catalogue(count = 45) {
  const list = [
    goods(),
    goods({ id: 2, name: '可乐', code: '6902', retail: 3, tax: 0 }),
    goods({ id: 3, name: '无仓商品', code: 'NOWH', warehouse: '', warehouse_data: null })
  ]
  for (let i = 4; i <= count; i++) list.push(goods({ id: i, name: `商品${i}`, code: `C${i}`, retail: i }))
  for (let i = 1; i <= 5; i++) list.push(goods({ id: 1000 + i, name: `零食${i}`, code: `S${i}`, category: 2, category_data: { name: '零食' } }))
  return list
}

export const baseInfo = () => ({
  sys: {
    base: { title: 'Merxa', slogan: '', company: '', icp: '', mps: '' },
    fun: { digit: 2, itx: false, etx: true, price: 'default', gst: 'id desc', iro: 1 },
    pay: {},
    report: { protocol: 'ws', address: '127.0.0.1', port: 18000 }
  },
  user: { id: 1, frame: 1, person: 1, warehouse: '', warehouse_data: null },
  category: [
    { id: 1, name: '饮料' },
    { id: 2, name: '零食' }
  ],
  warehouse: [{ id: 7, name: '总仓' }],
  role: { fun: { customer: { see: true }, goods: { see: true }, stock: { see: true } } },
  field: [],
  about: { soft: { product: 'pos', edition: '', version: '1.0.0', key: '' } }
})

function backoffice(list) {
  const ok = (info) => ({ state: 'success', message: '', info })
  return {
    'service/base': () => ok(baseInfo()),
    'service/goodsList': (q) => {
      const category = Number(q.get('categorys'))
      const text = q.getAll('fields[]')[0] ?? ''
      const found = list.filter(
        (g) => (category === 0 || g.category === category) && (text === '' || g.name.includes(text) || g.code === text)
      )
      const size = Number(q.get('size'))
      const page = Number(q.get('page'))
      return ok({ data: found.slice((page - 1) * size, page * size), total: found.length })
    },
    'service/goodsScan': (q) => {
      const value = q.get('value')
      if (value === 'REPEAT') return { state: 'repeat', message: '序列号已存在', info: {} }
      const hit = list.find((g) => g.code === value)
      if (!hit) return { state: 'error', message: '商品不存在', info: {} }
      return ok({ goods: hit, price: { spec: '', cell: '', retail: hit.retail, code: value }, type: 'default' })
    },
    'service/price': () => ok({}),
    'customer/record': (q) => {
      const text = q.getAll('fields[]')[0]
      const data = text === '张三' ? [{ id: 5, name: '张三', number: 'K5', grade: '', money: 0, integral: 0 }] : []
      return ok({ data, total: data.length })
    }
  }
}

function serve(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    const file = normalize(join(dir, path === '/' ? 'index.html' : path))
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404)
      return res.end()
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

export function build() {
  const out = mkdtempSync(join(tmpdir(), 'pos-dist-'))
  execFileSync('npx', ['vite', 'build', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'], { cwd: WEB, stdio: 'inherit' })
  return out
}

export const LAUNCH_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync'
]

/**
 * Starts everything; `open()` gives a fresh page on #/pos with the console's
 * base data loaded. `calls(path)` lists the query parameters of the requests
 * made to that endpoint. `answer(path, fn)` replaces an endpoint.
 */
export async function startPos({ list = catalogue(), viewport = { width: 1440, height: 900 } } = {}) {
  const dist = build()
  const server = await serve(dist)
  const origin = `http://127.0.0.1:${server.address().port}`
  const profile = mkdtempSync(join(tmpdir(), 'pos-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: LAUNCH_ARGS,
    viewport
  })
  const endpoints = backoffice(list)
  const log = []
  const cors = {
    'access-control-allow-origin': origin,
    'access-control-allow-credentials': 'true',
    'access-control-allow-headers': 'authorization, content-type',
    'access-control-allow-methods': 'GET, POST, OPTIONS'
  }
  await context.route(`${BACKOFFICE}/**`, async (route) => {
    const request = route.request()
    const url = new URL(request.url())
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors })
    if (!url.pathname.startsWith('/api/')) {
      return route.fulfill({ status: 200, headers: cors, contentType: 'text/html', body: '<p>back-office</p>' })
    }
    const path = url.pathname.slice(5)
    log.push({ path, query: url.searchParams })
    const handler = endpoints[path]
    const body = handler ? await handler(url.searchParams) : { state: 'error', message: '未知接口', info: {} }
    return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify(body) })
  })
  await context.addInitScript(
    ({ url }) => {
      if (!localStorage.getItem('token')) localStorage.setItem('token', 'e2e-token')
      if (!localStorage.getItem('store')) localStorage.setItem('store', JSON.stringify({ url }))
    },
    { url: BACKOFFICE }
  )

  return {
    origin,
    context,
    calls: (path) => log.filter((entry) => entry.path === path).map((entry) => entry.query),
    // replaces an endpoint; the returned function puts the previous one back
    answer(path, fn) {
      const previous = endpoints[path]
      endpoints[path] = fn
      return () => (endpoints[path] = previous)
    },
    async open() {
      const page = await context.newPage()
      await page.goto(`${origin}/#/pos`)
      await page.locator('.pos').waitFor()
      await page.locator('.goods-card').first().waitFor()
      return page
    },
    async stop() {
      await context.close()
      await new Promise((resolve) => server.close(resolve))
      rmSync(profile, { recursive: true, force: true })
      rmSync(dist, { recursive: true, force: true })
    }
  }
}
