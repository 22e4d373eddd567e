// The sale's rows as plain records: a new row from a goods record, the row a
// scan counts up, and a row as the save sends it.
import { deepClone, numeral } from './calc.js'

export const MARK_NONE = '未选'
export const MARK_EMPTY = '未录'

export const blank = (value) => value === '' || value === null || value === undefined

// Serial numbers: blanks removed, empty entries dropped, first occurrence kept.
export function normalSerials(list) {
  const out = []
  for (const item of list) {
    const text = String(item).replace(/\s/g, '')
    if (text !== '' && !out.includes(text)) out.push(text)
  }
  return out
}

// The goods' own warehouse, else the cashier's.
function defaultWarehouse(row, goods, who) {
  row.warehouseData = ''
  row.warehouse = MARK_NONE
  if (!blank(goods.warehouse)) {
    row.warehouseData = goods.warehouse
    row.warehouse = goods.warehouse_data ? goods.warehouse_data.name : ''
  }
  if (!blank(who.warehouse)) {
    row.warehouseData = who.warehouse
    row.warehouse = who.warehouse_data ? who.warehouse_data.name : ''
  }
}

// A new row of `goods`; `who` is the signed-in user (its warehouse).
export function buildRow(goods, uuid, who = {}) {
  const row = {
    uuid,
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
  defaultWarehouse(row, goods, who)
  return row
}

// Tax rate and customer-grade discount, then the entry prices from `base`.
// fun: the settings (etx); grade: the attached customer's.
export function derivePrices(row, goods, base, { calc, fun, grade }) {
  if (fun.etx && Number(goods.tax) > 0) row.tax = goods.tax
  if (!blank(grade)) {
    const level = (goods.level_data || []).find((item) => String(item.grade) === String(grade))
    if (level) row.discount = level.dre
  }
  calc.entryPrice(row, base)
}

// The unit factor is read from the chosen unit rather than basic / nums,
// which would divide by zero on a row whose quantity was edited to 0.
export function setCount(row, count, calc) {
  const factor = calc.unitFactor(row)
  row.nums = count
  row.basic = calc.E(`${numeral(count)}*${numeral(factor)}`)
}

// A scan of a row already there: one more serial, else one more unit.
export function countUp(row, { type, text }, calc) {
  if (type === 'serial') {
    const list = normalSerials([text, ...row.serialData])
    row.serialData = list
    row.serial = list.join(',')
    setCount(row, list.length, calc)
  } else {
    setCount(row, calc.E(`${numeral(row.nums)}+1`), calc)
  }
}

// The code a scan is counted under: a serial scan under its price line's
// code (or the goods'), any other under the text scanned.
export function scanKey({ goods, price, type, text }) {
  const line = price || {}
  if (type !== 'serial') return text
  return blank(line.code) ? goods.code : line.code
}

// The newest row counted under `key`, or null.
export function lastRowOf(rows, key) {
  for (let i = rows.length - 1; i >= 0; i--) {
    if (rows[i].code === key) return rows[i]
  }
  return null
}

// A new row of a scan: the specification and unit its price line names, the
// serial scanned; returns the base price its entry prices start from.
export function scannedRow(row, { goods, price, type, text }, unitFactor) {
  const line = price || {}
  const matched = !blank(line.code)
  row.code = scanKey({ goods, price, type, text })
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
  if (goods.ut && !blank(row.cellData)) row.basic = unitFactor(row)
  return (goods.st || goods.ut) && matched ? line.retail : goods.retail
}

// What the first of `rows` that is not ready lacks, as the cashier reads it,
// or '' when every row is ready.
function rowProblem(rows) {
  for (let i = 0; i < rows.length; i++) {
    const what = lacking(rows[i])
    if (what) return `表格第${i + 1}行${what}`
  }
  return ''
}

function lacking(row) {
  if (row.specList && row.specList.length && row.specData === '') return '规格型号未选择'
  if (row.cellList && row.cellList.length && row.cellData === '') return '计量单位未选择'
  if (row.warehouseData === '') return '仓库未选择'
  if (row.nums === '' || Number(row.nums) === 0) return '数量不正确'
  if (row.serialType && row.serialData.length === 0) return '序列号未录入'
  if (row.serialType && row.serialData.length !== Number(row.nums)) return '序列号与数量不等'
  if (row.batchType && row.batch === MARK_EMPTY) return '批次号未录入'
  if (row.povType && row.mfg === MARK_NONE) return '生产日期未选择'
  return ''
}

// The rows as the save sends them, or the first row that is not ready.
export function validateSaveRows(rows) {
  if (rows.length === 0) return { ok: false, message: '商品数据不可为空' }
  const problem = rowProblem(rows)
  return problem ? { ok: false, message: problem } : { ok: true, info: rows.map(saveRow) }
}

// A row as the save sends it.
const saveRow = (row) => ({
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
