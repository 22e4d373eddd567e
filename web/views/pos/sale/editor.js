// The row detail editor's working copy and its change actions. The editor
// never touches the sale's row: the only way back is the copy `save` returns.
import { createCalc, checked, deepClone, numeral } from './calc.js'
import { MARK_EMPTY, MARK_NONE, normalSerials } from './rows.js'
import { lookupPrice } from './lookups.js'

/**
 * deps: math, settings (() => sys.fun), warehouses (() => AppStore warehouse),
 *       price (params => Promise of the Envelope), message (type, text), wrap
 * doc:  the sale header; form: the sale row
 */
export function createRowEditor(deps, doc, form) {
  const { math, settings } = deps
  const calc = createCalc(math, settings)
  const wrap = deps.wrap || ((value) => value)

  const state = wrap({ row: workingCopy(form), doc: deepClone(doc) })
  const row = () => state.row
  const getPrice = () => lookupPrice(deps, calc, state.doc, row(), row)
  const actions = { ...lineActions(deps, calc, row, getPrice), ...amountActions(calc, row) }

  // Runs the change action of a committed control; returns the pending price
  // lookup for spec and unit, so callers (and tests) can wait for it.
  const change = (field) => (actions[field] ? actions[field]() : undefined) || Promise.resolve()

  return { state, change, save: () => saved(row()), calc }
}

// The editor works on serials one a line and on empty batch and date fields.
function workingCopy(form) {
  const working = deepClone(form)
  if (working.serialType) working.serial = (working.serialData || []).join('\n')
  if (working.batchType && working.batch === MARK_EMPTY) working.batch = ''
  if (working.povType && working.mfg === MARK_NONE) working.mfg = ''
  return working
}

// The row as the sale keeps it again.
function saved(row) {
  const copy = deepClone(row)
  if (copy.batchType && copy.batch === '') copy.batch = MARK_EMPTY
  if (copy.povType && copy.mfg === '') copy.mfg = MARK_NONE
  return copy
}

const basicOf = (calc, r) =>
  r.cellData === '' ? r.nums : calc.E(`${numeral(r.nums)}*${numeral(calc.unitFactor(r))}`)

// Specification, unit and warehouse: a new price line asks for its price.
function lineActions(deps, calc, row, getPrice) {
  const lineChanged = () => {
    calc.priceLine(row())
    calc.calcAuto(row())
    return getPrice()
  }
  return {
    spec() {
      const r = row()
      const item = (r.specList || []).find((entry) => entry.id === r.specData)
      r.spec = item ? item.name : ''
      return lineChanged()
    },
    unit() {
      const r = row()
      const item = (r.cellList || []).find((entry) => entry.id === r.cellData)
      r.unit = item ? item.name : ''
      r.basic = calc.E(`${numeral(r.nums)}*${numeral(item ? item.nums : 1)}`)
      return lineChanged()
    },
    warehouse() {
      const r = row()
      const item = ((deps.warehouses && deps.warehouses()) || []).find((entry) => entry.id === r.warehouseData)
      r.warehouse = item ? item.name : ''
    }
  }
}

// The amounts: each entry is checked, then the row follows it.
function amountActions(calc, row) {
  return {
    price() {
      const r = row()
      r.price = checked(r.price, 'amount')
      calc.calcPrice(r)
    },
    tpe() {
      const r = row()
      r.tpe = checked(r.tpe, 'amount')
      calc.calcTpe(r)
    },
    nums() {
      const r = row()
      r.nums = checked(r.nums, 'amount')
      r.basic = basicOf(calc, r)
      calc.calcAuto(r)
    },
    serial() {
      const r = row()
      const list = normalSerials(String(r.serial).split(/\r?\n|\r/))
      r.serialData = list
      r.serial = list.join('\n')
      r.nums = list.length
      r.basic = basicOf(calc, r)
      calc.calcAuto(r)
    },
    mfg() {
      calc.calcMfg(row())
    },
    discount() {
      const r = row()
      r.discount = checked(r.discount, 'percent')
      calc.calcAuto(r)
    },
    dsc() {
      const r = row()
      r.dsc = checked(r.dsc, 'money')
      const gross = calc.E(`${numeral(r.price)}*${numeral(r.nums)}`)
      if (Number(r.dsc) < 0 || Number(r.dsc) > gross) r.dsc = '0'
      r.discount =
        Number(r.price) > 0 && Number(r.nums) > 0
          ? calc.R(`${numeral(r.dsc)}/(${numeral(r.price)}*${numeral(r.nums)})*100`, 2)
          : 0
      calc.calcDsc(r)
    },
    total() {
      const r = row()
      r.total = checked(r.total, 'money')
      calc.calcTotal(r)
    },
    tax() {
      const r = row()
      r.tax = checked(r.tax, 'percent')
      calc.taxPrice(r)
      calc.calcAuto(r)
    },
    tpt() {
      const r = row()
      r.tpt = checked(r.tpt, 'money')
      calc.calcTpt(r)
    },
    integral() {
      const r = row()
      r.integral = checked(r.integral, 'money')
    }
  }
}
