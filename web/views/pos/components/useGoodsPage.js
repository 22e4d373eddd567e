// The goods browser's state and requests: search mode and text, category,
// pager and the goods shown, the scan and the goods-list load. Only the latest
// goods-list request fills the grid, so a slow reply for an earlier page or
// category cannot overwrite the one asked for after it.
import { nextTick, ref, shallowRef } from 'vue'
import { SCAN_TIMEOUT, scanInto } from '@/views/pos/sale/scan.js'

export const PAGE_SIZES = [30, 60, 90, 150, 300]

// The box searches when Enter goes down (a scanner's Enter is acted on at
// once), but not for the Enter that ends an input-method composition nor for
// the repeats of a held Enter.
export const searchKey = (event) => event.key === 'Enter' && !event.isComposing && event.keyCode !== 229 && !event.repeat

// service: { goodsList, goodsScan } of the endpoints; order: () => the sort
// order; sale: the sale document (addScan); tell: refused replies; focus:
// () => focuses the search box; select: () => focuses it with its text selected.
export function useGoodsPage({ service, order, sale, tell, focus, select = focus }) {
  const mode = ref('scan')
  const keyword = ref('')
  const category = ref(0)
  const page = ref(1)
  const size = ref(PAGE_SIZES[0])
  const total = ref(0)
  const goods = shallowRef([])
  let latest = 0

  async function load() {
    const ticket = ++latest
    const res = await service.goodsList({
      page: page.value,
      size: size.value,
      categorys: category.value,
      fields: [keyword.value],
      order: order()
    })
    if (ticket !== latest) return
    if (res.state !== 'success') return tell(res)
    goods.value = res.info.data ?? []
    total.value = res.info.total ?? 0
  }

  function reload() {
    page.value = 1
    return load()
  }

  function changePage(value) {
    page.value = value
    return load()
  }

  function changeSize(value) {
    size.value = value
    return reload()
  }

  // What a renewed page restores (core/renewal.js): the same mode, text,
  // category and page of goods, loaded before it takes keys.
  const screen = () => ({ mode: mode.value, keyword: keyword.value, category: category.value, page: page.value, size: size.value })

  function restoreScreen(kept) {
    if (kept?.mode === 'scan' || kept?.mode === 'search') mode.value = kept.mode
    if (typeof kept?.keyword === 'string') keyword.value = kept.keyword
    if (kept?.category != null) category.value = kept.category
    if (Number.isInteger(kept?.page) && kept.page > 0) page.value = kept.page
    if (PAGE_SIZES.includes(kept?.size)) size.value = kept.size
    return load()
  }

  function changeMode(value) {
    mode.value = value
    nextTick(() => {
      keyword.value = ''
      focus()
    })
  }

  // The code is taken at Enter and the box freed at once: a scanner may
  // already be typing the next one. A refused or failed code comes back for
  // the cashier to correct unless something new has been typed meanwhile,
  // selected: the scanner's next code replaces it instead of joining it, an
  // arrow key or a click still edits it.
  async function search() {
    if (mode.value !== 'scan') return reload()
    const text = keyword.value
    if (text === '') return
    keyword.value = ''
    const lookup = (value) => service.goodsScan({ value, serial: 1 }, { timeout: SCAN_TIMEOUT })
    const { outcome, reply } = await scanInto(sale, lookup, text)
    let back = false
    if (outcome === 'refused' || outcome === 'failed') {
      back = keyword.value === ''
      if (back) keyword.value = text
      // a failure without an answer was reported by ApiClient and the strip
      if (reply) tell({ state: reply.state === 'repeat' ? 'warning' : reply.state, message: reply.message })
    }
    if (!back) return focus()
    // once the box shows the code again
    await nextTick()
    if (keyword.value === text) select()
    else focus()
  }

  return { mode, keyword, category, page, size, total, goods, load, reload, changePage, changeSize, changeMode, search, screen, restoreScreen }
}
