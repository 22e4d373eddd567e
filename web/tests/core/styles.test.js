// The start document's style sheets come in as print sheets and are switched
// on before the mount; whatever became of a sheet, the terminal starts.
import { describe, it, expect, vi, afterEach } from 'vitest'
import { applyStartStyles } from '@/core/styles.js'

function sheet(loaded) {
  const link = document.createElement('link')
  link.rel = 'stylesheet'
  link.media = 'print'
  link.setAttribute('data-start-style', '')
  link.href = '/static/css/index-x.css'
  if (loaded) Object.defineProperty(link, 'sheet', { value: {} })
  document.head.appendChild(link)
  return link
}

// how long the start waits for one sheet, and what the sheet does meanwhile
const cases = [
  ['loaded before the scripts ran', true, null, 0],
  ['loads afterwards', false, 'load', 0],
  ['fails afterwards', false, 'error', 0],
  ['failed before the scripts ran: no event comes', false, null, 2000]
]

describe('applyStartStyles', () => {
  afterEach(() => {
    vi.useRealTimers()
    document.head.innerHTML = ''
  })

  it.each(cases)('a sheet that %s is switched on', async (_, loaded, event, waited) => {
    vi.useFakeTimers()
    const link = sheet(loaded)
    let done = false
    const started = applyStartStyles().then(() => { done = true })
    await vi.advanceTimersByTimeAsync(10)
    if (event) {
      expect(done).toBe(false)
      link.dispatchEvent(new Event(event))
    }
    await vi.advanceTimersByTimeAsync(waited ? waited - 20 : 0)
    expect(done).toBe(!waited)
    await vi.advanceTimersByTimeAsync(20)
    await started
    expect(link.media).toBe('all')
  })

  it('waits for every sheet and leaves other links alone', async () => {
    const first = sheet(true)
    const second = sheet(false)
    const icon = document.createElement('link')
    icon.rel = 'icon'
    document.head.appendChild(icon)
    let done = false
    const started = applyStartStyles().then(() => { done = true })
    await Promise.resolve()
    expect(done).toBe(false)
    expect(first.media).toBe('all')
    second.dispatchEvent(new Event('load'))
    await started
    expect([first.media, second.media]).toEqual(['all', 'all'])
    expect(icon.media).toBe('')
  })
})
