// The sale being rung up: header, rows, attached customer and held sales.
// Plain data and functions; the screen passes Vue's `reactive` as `wrap` so the
// same code drives the view, while tests run it bare.
import { createCalc, deepClone, numeral } from './calc.js'
import { createSettlementOwner } from './settlement.js'

export const MARK_NONE = '未选'
export const MARK_EMPTY = '未录'

export function initialHeader() {
  return {
    id: 0,
    customer: '',
    time: '',
    number: '',
    total: '0',
    discount: '0',
    cbc: '0',
    actual: '0',
    money: '0',
    integral: 0,
    accounts: [],
    cost: 0,
    frame: '',
    user: '',
    person: '',
    logistic: { key: 'auto', number: '' },
    file: [],
    field: { a: '', b: '', c: '', d: '', e: '' },
    data: '',
    examine: 0,
    cse: 0,
    invoice: 0
  }
}

const blank = (value) => value === '' || value === null || value === undefined

// Serial numbers: blanks removed, empty entries dropped, first occurrence kept.
export function normalSerials(list) {
  const out = []
  for (const item of list) {
    const text = String(item).replace(/\s/g, '')
    if (text !== '' && !out.includes(text)) out.push(text)
  }
  return out
}

// Price lookup reply → the value to apply, or null when nothing applies.
export function pickPrice(info, member) {
  const name = Number(info && info.ocog) > 0 ? 'ocog' : member
  if (!name || name === 'default') return null
  const value = info[name]
  return Number(value) > 0 ? value : null
}

export function priceParams(header, row, itx) {
  return {
    type: 'retail',
    com: header.customer,
    tax: itx ? 1 : 0,
    goods: row.key,
    spec: row.specData,
    cell: row.cellData
  }
}

// Asks for the customer- or level-specific price of `row` and applies it to
// the row `find()` gives when the reply arrives. A reply for a price line the
// row no longer has is dropped, so an old answer cannot overwrite a newer choice.
export function lookupPrice(deps, calc, header, row, find) {
  if (!deps.price) return Promise.resolve(false)
  const itx = !!deps.settings().itx
  const params = priceParams(header, row, itx)
  return Promise.resolve(deps.price(params)).then((res) => {
    if (!res) return false
    if (res.state !== 'success') {
      if (deps.message) deps.message(res.state, res.message)
      return false
    }
    const value = pickPrice(res.info, deps.settings().price)
    const target = find()
    if (value === null || !target) return false
    if (target.specData !== params.spec || target.cellData !== params.cell) return false
    if (itx) {
      target.tpe = value
      calc.calcTpe(target)
    } else {
      target.price = value
      calc.calcPrice(target)
    }
    return true
  })
}

/**
 * deps:
 *   math      decimal math service (evaluate / round / done)
 *   settings  () => AppStore sys.fun ({ itx, etx, digit, price })
 *   user      () => AppStore user ({ warehouse, warehouse_data })
 *   uuid      () => new row identity
 *   price     (params) => Promise of the service/price Envelope
 *   message   (type, text) => void, for failed price replies
 *   wrap      optional, makes the state reactive
 *   changed   optional (what) => void after every change of the sale on
 *             screen ("sale") or of the held sales ("held"), for the journal
 */
export function createSale(deps) {
  const { math, settings, user, uuid } = deps
  const calc = createCalc(math, settings)
  const wrap = deps.wrap || ((value) => value)
  const initial = deepClone(initialHeader())

  const state = wrap({
    header: deepClone(initial),
    rows: [],
    customer: {},
    count: 0,
    held: [],
    // scans taken at Enter whose reply has not become a row yet: { id, code }
    pending: [],
    // which sale is on screen: a new number whenever the sale is reset,
    // held or replaced, so a late reply can tell it is too late
    generation: 1
  })

  // --- lookups still out -----------------------------------------------------
  // Goods lookups of scans and price lookups: keys that end or swap the sale
  // wait for them, so the sale they act on is the one the cashier has scanned.

  const outstanding = new Set()
  let queue = null
  let lineId = 0

  const track = (promise) => {
    const work = Promise.resolve(promise).catch(() => {})
    outstanding.add(work)
    work.finally(() => outstanding.delete(work))
    return promise
  }

  const idle = async () => {
    while (outstanding.size) await Promise.all([...outstanding])
  }

  // Runs `action` at once when nothing is out, else once every lookup of the
  // sale has come back; actions keep the order of their keys.
  const afterLookups = (action) => {
    if (!queue && outstanding.size === 0) return action()
    const next = (queue ?? Promise.resolve()).then(idle).then(() => action())
    const guarded = next.catch(() => {})
    queue = guarded
    guarded.then(() => { if (queue === guarded) queue = null })
    return next
  }

  // A pending line for a scanned code; drop() takes it off the screen.
  const pendingLine = (code) => {
    const line = { id: ++lineId, code }
    state.pending.push(line)
    return () => {
      const at = state.pending.findIndex((item) => item.id === line.id)
      if (at >= 0) state.pending.splice(at, 1)
    }
  }

  const newSale = () => {
    state.generation++
  }

  const changed = (what = 'sale') => deps.changed?.(what)

  // --- recomputation ---------------------------------------------------------

  const summary = () => {
    state.count = state.rows.length
  }
  const calc_ = () => calc.sumSale(state.header, state.rows)
  const totals = () => {
    summary()
    calc_()
    changed()
  }

  const findRow = (uuid) => state.rows.find((row) => row.uuid === uuid)

  // The reply is applied whenever it arrives, to the row with that uuid as it
  // then stands (a row removed meanwhile is not found).
  const getPrice = (row) => {
    const id = row.uuid
    return track(lookupPrice(deps, calc, state.header, row, () => findRow(id)).then((applied) => {
      if (applied) totals()
    }))
  }

  const run = (list, row) => {
    switch (list) {
      case 'choice':
      case 'scan':
        calc.calcAuto(row)
        totals()
        return getPrice(row)
      case 'nums':
        calc.calcAuto(row)
        totals()
        break
      default:
        totals()
    }
    return Promise.resolve()
  }

  // --- rows ------------------------------------------------------------------

  const defaultWarehouse = (row, goods) => {
    row.warehouseData = ''
    row.warehouse = MARK_NONE
    if (!blank(goods.warehouse)) {
      row.warehouseData = goods.warehouse
      row.warehouse = goods.warehouse_data ? goods.warehouse_data.name : ''
    }
    const who = user() || {}
    if (!blank(who.warehouse)) {
      row.warehouseData = who.warehouse
      row.warehouse = who.warehouse_data ? who.warehouse_data.name : ''
    }
  }

  const buildRow = (goods) => {
    const row = {
      uuid: uuid(),
      key: goods.id,
      name: goods.name,
      img: goods.img,
      number: goods.number,
      category: goods.category_data ? goods.category_data.name : '',
      brand: !blank(goods.brand) && goods.brand_data ? goods.brand_data.name : '',
      code: goods.code,
      specList: deepClone(goods.spec_list || []),
      cellList: deepClone(goods.cell_list || []),
      priceData: deepClone(goods.price_data || []),
      serialType: goods.seq,
      batchType: goods.batch,
      povType: goods.pov,
      qgp: goods.pov ? goods.qgp : '',
      iro: goods.iro,
      field: { a: '', b: '', c: '', d: '', e: '' },
      specData: '',
      cellData: '',
      warehouseData: '',
      serialData: [],
      spec: goods.st ? MARK_NONE : goods.mdl,
      unit: goods.ut ? MARK_NONE : !blank(goods.unit) && goods.unit_data ? goods.unit_data.name : '',
      warehouse: MARK_NONE,
      price: '0',
      tpe: '0',
      nums: 1,
      basic: 1,
      quantity: 0,
      serial: goods.seq ? MARK_EMPTY : '',
      batch: goods.batch ? MARK_EMPTY : '',
      mfg: Number(goods.qgp) ? MARK_NONE : '',
      exp: '',
      discount: '0',
      dsc: '0',
      total: '',
      tax: '0',
      tat: '',
      tpt: '',
      integral: 0,
      data: ''
    }
    defaultWarehouse(row, goods)
    return row
  }

  // Tax rate and customer-grade discount, then the entry prices.
  const derive = (row, goods, base) => {
    const fun = settings()
    if (fun.etx && Number(goods.tax) > 0) row.tax = goods.tax
    const grade = state.customer && state.customer.grade
    if (!blank(grade)) {
      const level = (goods.level_data || []).find((item) => String(item.grade) === String(grade))
      if (level) row.discount = level.dre
    }
    calc.entryPrice(row, base)
  }

  // Returns the stored (possibly reactive) row, not the plain object pushed.
  const append = (row) => {
    state.rows.push(row)
    return state.rows[state.rows.length - 1]
  }

  const addChoice = (goods) => {
    const row = buildRow(goods)
    derive(row, goods, goods.retail)
    const stored = append(row)
    const pending = run('choice', stored)
    return { row: stored, pending }
  }

  const setCount = (row, count) => {
    const factor = calc.unitFactor(row)
    row.nums = count
    row.basic = calc.E(`${numeral(count)}*${numeral(factor)}`)
  }

  // scan = { goods, price, type, text }
  const addScan = ({ goods, price, type, text }) => {
    const line = price || {}
    const matched = !blank(line.code)
    const key = type === 'serial' ? (matched ? line.code : goods.code) : text
    let found = null
    for (let i = state.rows.length - 1; i >= 0; i--) {
      if (state.rows[i].code === key) {
        found = state.rows[i]
        break
      }
    }
    if (found) {
      if (type === 'serial') {
        const list = normalSerials([text, ...found.serialData])
        found.serialData = list
        found.serial = list.join(',')
        setCount(found, list.length)
      } else {
        // The unit factor is read from the chosen unit rather than basic / nums,
        // which would divide by zero on a row whose quantity was edited to 0.
        setCount(found, calc.E(`${numeral(found.nums)}+1`))
      }
      return { row: found, pending: run('scan', found) }
    }
    const row = buildRow(goods)
    row.code = key
    if (matched) {
      if (goods.st) {
        row.specData = line.spec
        row.spec = line.spec_data ? line.spec_data.name : row.spec
      }
      if (goods.ut) {
        row.cellData = line.cell
        row.unit = line.cell_data ? line.cell_data.name : row.unit
      }
    }
    if (type === 'serial') {
      row.serialData = [text]
      row.serial = text
    }
    if (goods.ut && !blank(row.cellData)) row.basic = calc.unitFactor(row)
    const base = (goods.st || goods.ut) && matched ? line.retail : goods.retail
    derive(row, goods, base)
    const stored = append(row)
    return { row: stored, pending: run('scan', stored) }
  }

  // A serial-tracked row counts its serials; the buttons leave it alone.
  const raise = (row) => {
    if (row.serialType) return
    setCount(row, calc.E(`${numeral(row.nums)}+1`))
    run('nums', row)
  }

  const lower = (row) => {
    if (row.serialType || !(Number(row.nums) > 1)) return
    setCount(row, calc.E(`${numeral(row.nums)}-1`))
    run('nums', row)
  }

  const remove = (uuid) => {
    const index = state.rows.findIndex((row) => row.uuid === uuid)
    if (index >= 0) state.rows.splice(index, 1)
    run('remove')
  }

  // By identity, like price replies: an editor saved after its row was held
  // and taken up again still reaches the row, and one whose row is gone
  // changes nothing.
  const applyEdit = (row, copy) => {
    const target = findRow(row.uuid)
    if (target) Object.assign(target, copy)
    run('unknown', target)
  }

  // --- customer and header ---------------------------------------------------

  const attach = (customer) => {
    state.header.customer = customer.id
    state.customer = customer
    changed()
  }

  const detach = () => {
    state.header.customer = ''
    state.customer = {}
    changed()
  }

  // The settlement dialog mirrors its working header here on every change.
  const mirror = (payload) => {
    if (payload && payload.form) Object.assign(state.header, payload.form)
    changed()
  }

  const reset = () => {
    newSale()
    state.customer = {}
    Object.assign(state.header, deepClone(initial))
    state.rows.splice(0, state.rows.length)
    run('reset')
  }

  // --- held sales ------------------------------------------------------------

  const hold = () => {
    if (state.rows.length === 0) return { type: 'warning', message: '商品信息为空' }
    state.held.push({
      form: deepClone(state.header),
      list: deepClone(state.rows),
      customer: deepClone(state.customer)
    })
    changed('held')
    reset()
    return { type: 'success', message: '挂起完成' }
  }

  const takeUp = (index) => {
    const sale = state.held[index]
    if (!sale) return null
    Object.assign(state.header, deepClone(sale.form))
    state.rows.splice(0, state.rows.length, ...deepClone(sale.list))
    state.customer = deepClone(sale.customer)
    state.held.splice(index, 1)
    newSale()
    changed('held')
    run('reset')
    return { type: 'success', message: '取单完成' }
  }

  // --- journal -----------------------------------------------------------------

  // What the journal keeps of the sale on screen and of the held sales; the
  // journal writes them out as JSON at once, so no copy is made here.
  const record = () => ({ header: state.header, rows: state.rows, customer: state.customer })
  const heldRecord = () => state.held

  // Brings back what the journal kept; a sale the back-office already holds
  // (saved) is not brought back, it would be sold twice.
  const restore = (kept, held) => {
    const back = { rows: 0, held: 0 }
    if (Array.isArray(held) && held.length) {
      state.held.splice(0, state.held.length, ...deepClone(held))
      back.held = held.length
    }
    if (kept && Array.isArray(kept.rows) && !(Number(kept.header?.id) > 0)) {
      newSale()
      Object.assign(state.header, deepClone(initial), deepClone(kept.header ?? {}))
      state.rows.splice(0, state.rows.length, ...deepClone(kept.rows))
      state.customer = deepClone(kept.customer ?? {})
      back.rows = kept.rows.length
      summary()
    }
    return back
  }

  // --- row check -------------------------------------------------------------

  // The rows as the save sends them, or the first row that is not ready.
  const validateSaveRows = () => {
    if (state.rows.length === 0) return { ok: false, message: '商品数据不可为空' }
    const info = []
    for (let i = 0; i < state.rows.length; i++) {
      const row = state.rows[i]
      const fail = (what) => ({ ok: false, message: `表格第${i + 1}行${what}` })
      if (row.specList && row.specList.length && row.specData === '') return fail('规格型号未选择')
      if (row.cellList && row.cellList.length && row.cellData === '') return fail('计量单位未选择')
      if (row.warehouseData === '') return fail('仓库未选择')
      if (row.nums === '' || Number(row.nums) === 0) return fail('数量不正确')
      if (row.serialType && row.serialData.length === 0) return fail('序列号未录入')
      if (row.serialType && row.serialData.length !== Number(row.nums)) return fail('序列号与数量不等')
      if (row.batchType && row.batch === MARK_EMPTY) return fail('批次号未录入')
      if (row.povType && row.mfg === MARK_NONE) return fail('生产日期未选择')
      info.push({
        goods: row.key,
        spec: row.specData,
        cell: row.cellData,
        warehouse: row.warehouseData,
        price: row.price,
        tpe: row.tpe,
        nums: row.nums,
        serial: deepClone(row.serialData),
        batch: row.batch,
        mfg: row.mfg,
        discount: row.discount,
        dsc: row.dsc,
        total: row.total,
        tax: row.tax,
        tat: row.tat,
        tpt: row.tpt,
        integral: row.integral,
        field: deepClone(row.field),
        data: row.data
      })
    }
    return { ok: true, info }
  }

  return {
    state,
    calc,
    addChoice,
    addScan,
    raise,
    lower,
    remove,
    applyEdit,
    attach,
    detach,
    mirror,
    reset,
    hold,
    takeUp,
    validateSaveRows,
    count: () => state.rows.length,
    track,
    idle,
    afterLookups,
    pendingLine,
    // the settlement dialog open on this sale (settlement.js)
    settlement: createSettlementOwner(),
    generation: () => state.generation,
    record,
    heldRecord,
    restore
  }
}
