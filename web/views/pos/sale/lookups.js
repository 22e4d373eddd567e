// The sale's lookups that are still out: goods lookups of scans and price
// lookups. Keys that end or swap the sale wait for them, so the sale they act
// on is the one the cashier has scanned.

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

// pending: the sale's list of scans taken at Enter whose reply has not
// become a row yet ({ id, code }).
export function createLookups(pending) {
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
    pending.push(line)
    return () => {
      const at = pending.findIndex((item) => item.id === line.id)
      if (at >= 0) pending.splice(at, 1)
    }
  }

  return { track, idle, afterLookups, pendingLine }
}
