// Goods records and a sale wired to in-memory services for the pos tests.
// relative, not @/: the browser tests load it under plain Node
import { math } from '../../core/math.js'
import { createSale } from '../../views/pos/sale/document.js'

export { math }

export function goods(over = {}) {
  return {
    id: 1,
    name: '矿泉水',
    img: '',
    number: 'G001',
    category_data: { name: '饮料' },
    brand: '',
    brand_data: null,
    code: '6901',
    st: false,
    spec_list: [],
    spec_data: null,
    mdl: '550ml',
    ut: false,
    cell_list: [],
    unit: 3,
    unit_data: { name: '瓶' },
    price_data: [],
    retail: 10,
    tax: 13,
    iro: 0,
    seq: false,
    batch: false,
    pov: false,
    qgp: 0,
    warehouse: 7,
    warehouse_data: { name: '总仓' },
    level_data: [],
    ...over
  }
}

// Goods with two units (瓶 ×1, 箱 ×12) and a price line per unit.
export function boxed(over = {}) {
  return goods({
    id: 2,
    name: '可乐',
    code: '6902',
    ut: true,
    unit: '',
    unit_data: null,
    cell_list: [
      { id: 11, name: '瓶', nums: 1 },
      { id: 12, name: '箱', nums: 12 }
    ],
    price_data: [
      { spec: '', cell: 11, retail: 3, code: '6902' },
      { spec: '', cell: 12, retail: 30, code: '6902012' }
    ],
    retail: 3,
    tax: 0,
    ...over
  })
}

export function serialGoods(over = {}) {
  return goods({ id: 3, name: '手机', code: '6903', seq: true, retail: 1999, tax: 0, ...over })
}

// A sale whose price lookups are answered from `replies` (a function of the
// request, or a fixed Envelope); every call is recorded.
export function makeSale({ fun = {}, user = {}, reply, wrap, changed } = {}) {
  const settings = { itx: false, etx: true, digit: 2, price: 'default', ...fun }
  let n = 0
  const calls = []
  const messages = []
  const sale = createSale({
    math,
    settings: () => settings,
    user: () => user,
    uuid: () => `row-${++n}`,
    price: (params) => {
      calls.push(params)
      if (!reply) return Promise.resolve({ state: 'success', info: {} })
      return Promise.resolve(typeof reply === 'function' ? reply(params) : reply)
    },
    message: (type, text) => messages.push([type, text]),
    wrap,
    changed
  })
  return { sale, settings, calls, messages }
}

export const scanOf = (g, text = g.code, price = {}, type = 'default') => ({
  goods: g,
  price,
  type,
  text
})

// The host's journal in memory: values go through JSON like the real one.
// full(true) makes every write fail as on a full disk until full(false).
export const FULL_REASON = 'journal entry could not be written: No space left on device'
export function memoryJournal(initial = {}) {
  const data = new Map(Object.entries(initial).map(([name, value]) => [name, JSON.stringify(value)]))
  let failing = false
  const keep = async (name, value) => {
    if (failing) return { kept: false, reason: FULL_REASON }
    data.set(name, JSON.stringify(value))
    return { kept: true, reason: '' }
  }
  return {
    read: async (name) => (data.has(name) ? JSON.parse(data.get(name)) : null),
    keep,
    write: async (name, value) => (await keep(name, value)).kept,
    full: (on) => (failing = on),
    remove: async (name) => data.delete(name),
    get: (name) => (data.has(name) ? JSON.parse(data.get(name)) : null)
  }
}
