// Shared by the cashier benchmarks: the back-office answered inside the page
// and the printed figures.

export function stats(label, values) {
  const sorted = [...values].sort((a, b) => a - b)
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(1)
  console.log(`${label.padEnd(50)} p50 ${at(0.5)} ms  p95 ${at(0.95)} ms  max ${at(1)} ms`)
}

// Runs in the page before the application: answers the goods scan, the goods
// list, the price lookup and the persons list at once; everything else goes
// to the network.
export function fastBackoffice(list) {
  const byId = new Map(list.map((g) => [g.id, g]))
  const ok = (info) => ({ state: 'success', message: '', info })
  const answer = (url) => {
    const q = url.searchParams
    if (url.pathname.endsWith('/api/service/goodsScan')) {
      const value = q.get('value')
      const hit = byId.get(Number(value.slice(1).split('x')[0]))
      return ok({ goods: hit, price: { spec: '', cell: '', retail: hit.retail, code: value }, type: 'default' })
    }
    if (url.pathname.endsWith('/api/service/price')) return ok({})
    if (url.pathname.endsWith('/api/person/record')) return ok({ data: [], total: 0 })
    if (url.pathname.endsWith('/api/service/goodsList')) {
      const size = Number(q.get('size'))
      const page = Number(q.get('page'))
      return ok({ data: list.slice((page - 1) * size, page * size), total: list.length })
    }
    return null
  }
  const Real = window.XMLHttpRequest
  window.XMLHttpRequest = class extends Real {
    open(method, url, ...rest) {
      this.__url = new URL(url, location.href)
      return super.open(method, url, ...rest)
    }
    send(body) {
      const reply = answer(this.__url)
      if (!reply) return super.send(body)
      const text = JSON.stringify(reply)
      const fields = { readyState: 4, status: 200, statusText: 'OK', responseText: text, response: text, responseURL: this.__url.href }
      for (const [key, value] of Object.entries(fields)) Object.defineProperty(this, key, { value, configurable: true })
      this.getAllResponseHeaders = () => 'content-type: application/json\r\n'
      queueMicrotask(() => {
        this.onreadystatechange?.()
        this.onloadend?.()
      })
    }
  }
}

// Runs in the page after fastBackoffice: goods scans get no answer until
// window.__release() lets every one held so far through, the way a stalled
// back-office would answer them later.
export function holdScans() {
  const Fast = window.XMLHttpRequest
  const held = []
  window.__release = () => {
    for (const send of held.splice(0)) send()
  }
  window.XMLHttpRequest = class extends Fast {
    send(body) {
      if (this.__url.pathname.endsWith('/api/service/goodsScan')) held.push(() => super.send(body))
      else super.send(body)
    }
  }
}

// A barcode that fastBackoffice answers with goods 4 to 603; `n` keeps each
// scan a new row.
export const scanCode = (n) => `C${4 + (n % 600)}x${n}`

// Scans `rows` new goods into the sale; gives the search box.
export async function ringUp(page, rows) {
  const box = page.locator('.pos-goods__search input.el-input__inner')
  for (let i = 0; i < rows; i++) {
    await box.fill(scanCode(i))
    await box.press('Enter')
    await page.waitForFunction((n) => document.querySelectorAll('.row-card').length === n, i + 1)
  }
  return box
}
