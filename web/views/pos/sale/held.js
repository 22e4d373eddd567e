// The sale's held sales and what the journal keeps of the sale: each a copy
// of the header, rows and customer.
import { deepClone } from './calc.js'

// sale: { state, initial, newSale, recount, changed, reset, rowsChanged }
export function createHeldSales(sale) {
  const { state } = sale

  const hold = () => {
    if (state.rows.length === 0) return { type: 'warning', message: '商品信息为空' }
    state.held.push({
      form: deepClone(state.header),
      list: deepClone(state.rows),
      customer: deepClone(state.customer)
    })
    sale.changed('held')
    sale.reset()
    return { type: 'success', message: '挂起完成' }
  }

  const takeUp = (index) => {
    const held = state.held[index]
    if (!held) return null
    Object.assign(state.header, deepClone(held.form))
    state.rows.splice(0, state.rows.length, ...deepClone(held.list))
    state.customer = deepClone(held.customer)
    state.held.splice(index, 1)
    sale.newSale()
    sale.changed('held')
    sale.rowsChanged()
    return { type: 'success', message: '取单完成' }
  }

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
      sale.newSale()
      Object.assign(state.header, deepClone(sale.initial), deepClone(kept.header ?? {}))
      state.rows.splice(0, state.rows.length, ...deepClone(kept.rows))
      state.customer = deepClone(kept.customer ?? {})
      back.rows = kept.rows.length
      sale.recount()
    }
    return back
  }

  return { hold, takeUp, record, heldRecord, restore }
}
