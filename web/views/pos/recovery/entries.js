// The sale's entries in the host's journal, named here only: the sale on
// screen ("sale"), the held sales ("held") and the open settlement
// ("settle"). They end with the cashier's sign-out; the wallet trail
// (trail.js) never does.
import { isRecord, optional, records } from '@/core/shape.js'

const NAMES = ['sale', 'held', 'settle']

// What each entry must look like to be brought back, from what writes it.
export const SHAPES = {
  // ../sale/held.js record(): the header, rows and customer of the sale on screen
  sale: (v) => isRecord(v) && records(v.rows) && optional(isRecord)(v.header) && optional(isRecord)(v.customer),
  // ../sale/held.js heldRecord(): each held sale's header, rows and customer
  held: (v) => records(v, (s) => isRecord(s.form) && records(s.list) && optional(isRecord)(s.customer)),
  // ../sale/settleSave.js entry(): the settlement's key, its header with the payment
  // lines, the rows as sent, the customer and where its save stands
  settle: (v) => isRecord(v) && typeof v.key === 'string' && isRecord(v.form) && records(v.form.accounts) &&
    optional(records)(v.info) && optional(isRecord)(v.customer) && isRecord(v.save) && typeof v.save.state === 'string'
}

// journal: { read(name, valid), write(name, value), keep(name, value), remove(name) } (core/journal.js)
export function saleEntries(journal) {
  return {
    // what was kept, each null when there is none
    async read() {
      const [sale, held, settle] = await Promise.all(NAMES.map((name) => journal.read(name, SHAPES[name])))
      return { sale, held, settle }
    },
    writeSale: (value) => journal.write('sale', value),
    writeHeld: (value) => journal.write('held', value),
    // { kept, reason }: a save or a charge waits for it
    keepSettle: (value) => journal.keep('settle', value),
    removeSale: () => journal.remove('sale'),
    removeSettle: () => journal.remove('settle'),
    // the sign-out
    end: () => Promise.all(NAMES.map((name) => journal.remove(name)))
  }
}
