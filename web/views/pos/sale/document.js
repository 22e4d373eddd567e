// The sale being rung up: header, rows, attached customer and held sales.
// Plain data and functions; the screen passes Vue's `reactive` as `wrap` so the
// same code drives the view, while tests run it bare.
import { createCalc, deepClone, numeral } from './calc.js'
import { createLookups, lookupPrice } from './lookups.js'
import { buildRow, countUp, derivePrices, lastRowOf, scanKey, scannedRow, setCount, validateSaveRows } from './rows.js'
import { createHeldSales } from './held.js'
import { createSettlementOwner } from './settlement.js'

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

function initialState(initial) {
  return {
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
  }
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
  const { math, settings } = deps
  const calc = createCalc(math, settings)
  const wrap = deps.wrap || ((value) => value)
  const initial = deepClone(initialHeader())

  const state = wrap(initialState(initial))
  const lookups = createLookups(state.pending)

  const changed = (what = 'sale') => deps.changed?.(what)
  const recount = () => {
    state.count = state.rows.length
  }
  // after any change of the rows: the count, the sale's totals, the journal
  const rowsChanged = () => {
    recount()
    calc.sumSale(state.header, state.rows)
    changed()
  }
  const findRow = (uuid) => state.rows.find((row) => row.uuid === uuid)

  const reset = () => {
    state.generation++
    state.customer = {}
    Object.assign(state.header, deepClone(initial))
    state.rows.splice(0, state.rows.length)
    rowsChanged()
  }

  const sale = { state, calc, initial, changed, recount, rowsChanged, findRow, reset, newSale: () => state.generation++ }
  const rows = createRows(sale, deps, lookups)
  const held = createHeldSales(sale)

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

  return {
    state,
    calc,
    ...rows,
    attach,
    detach,
    mirror,
    reset,
    ...held,
    validateSaveRows: () => validateSaveRows(state.rows),
    count: () => state.rows.length,
    ...lookups,
    // the settlement dialog open on this sale (settlement.js)
    settlement: createSettlementOwner(),
    generation: () => state.generation
  }
}

// Adding, counting, editing and removing rows.
function createRows(sale, deps, lookups) {
  const { state, calc } = sale
  const { settings } = deps

  // A row whose goods, unit or count changed is worked out again, then its
  // customer price is asked for; the reply is applied whenever it arrives, to
  // the row with that uuid as it then stands (a row removed meanwhile is not
  // found).
  const repriced = (row) => {
    counted(row)
    const id = row.uuid
    return lookups.track(lookupPrice(deps, calc, state.header, row, () => sale.findRow(id)).then((applied) => {
      if (applied) sale.rowsChanged()
    }))
  }

  const counted = (row) => {
    calc.calcAuto(row)
    sale.rowsChanged()
  }

  const derive = (row, goods, base) =>
    derivePrices(row, goods, base, { calc, fun: settings(), grade: state.customer && state.customer.grade })

  // Returns the stored (possibly reactive) row, not the plain object pushed.
  const append = (row) => {
    state.rows.push(row)
    return state.rows[state.rows.length - 1]
  }

  const newRow = (goods) => buildRow(goods, deps.uuid(), deps.user() || {})

  const addChoice = (goods) => {
    const row = newRow(goods)
    derive(row, goods, goods.retail)
    const stored = append(row)
    return { row: stored, pending: repriced(stored) }
  }

  // A scan counts up the newest row of its code, else adds one.
  const addScan = (scan) => {
    const found = lastRowOf(state.rows, scanKey(scan))
    if (found) {
      countUp(found, scan, calc)
      return { row: found, pending: repriced(found) }
    }
    const row = newRow(scan.goods)
    derive(row, scan.goods, scannedRow(row, scan, calc.unitFactor))
    const stored = append(row)
    return { row: stored, pending: repriced(stored) }
  }

  // A serial-tracked row counts its serials; the buttons leave it alone.
  const raise = (row) => {
    if (row.serialType) return
    setCount(row, calc.E(`${numeral(row.nums)}+1`), calc)
    counted(row)
  }

  const lower = (row) => {
    if (row.serialType || !(Number(row.nums) > 1)) return
    setCount(row, calc.E(`${numeral(row.nums)}-1`), calc)
    counted(row)
  }

  const remove = (uuid) => {
    const index = state.rows.findIndex((row) => row.uuid === uuid)
    if (index >= 0) state.rows.splice(index, 1)
    sale.rowsChanged()
  }

  // By identity, like price replies: an editor saved after its row was held
  // and taken up again still reaches the row, and one whose row is gone
  // changes nothing.
  const applyEdit = (row, copy) => {
    const target = sale.findRow(row.uuid)
    if (target) Object.assign(target, copy)
    sale.rowsChanged()
  }

  return { addChoice, addScan, raise, lower, remove, applyEdit }
}
