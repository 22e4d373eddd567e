// The sale's entries in the host's journal, named here only: the sale on
// screen ("sale"), the held sales ("held") and the open settlement
// ("settle"). They end with the cashier's sign-out; the wallet trail
// (../settle/trail.js) never does.
const NAMES = ['sale', 'held', 'settle']

// journal: { read(name), write(name, value), keep(name, value), remove(name) } (core/journal.js)
export function saleEntries(journal) {
  return {
    // what was kept, each null when there is none
    async read() {
      const [sale, held, settle] = await Promise.all(NAMES.map((name) => journal.read(name)))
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
