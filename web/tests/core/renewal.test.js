import { describe, it, expect } from 'vitest'
import { createStateReport, overlayOpen, renewal } from '@/core/renewal.js'

describe('the renewal a page was started for', () => {
  it.each([
    ['no renewal', {}, null],
    ['a screen', { __HOST_RENEWAL__: { screen: '{"mode":"search","page":2}' } }, { screen: { mode: 'search', page: 2 } }],
    ['an empty screen', { __HOST_RENEWAL__: { screen: '' } }, { screen: null }],
    ['a screen that does not parse', { __HOST_RENEWAL__: { screen: '{"mode"' } }, { screen: null }],
    ['a screen that is no object', { __HOST_RENEWAL__: { screen: '7' } }, { screen: null }]
  ])('%s', (_, win, expected) => {
    expect(renewal(win)).toEqual(expected)
  })
})

describe('something open on screen', () => {
  // elements as the page has them: shown ones have a box
  const element = ({ hidden = null, shown = true } = {}) => ({
    getAttribute: (name) => (name === 'aria-hidden' ? hidden : null),
    getClientRects: () => (shown ? [{}] : [])
  })
  const doc = (...elements) => ({ querySelectorAll: () => elements })

  it.each([
    ['nothing', doc(), false],
    ['a dialog shown', doc(element()), true],
    ['dialogs kept but hidden (display: none)', doc(element({ shown: false }), element({ shown: false })), false],
    ['a list closed (aria-hidden)', doc(element({ hidden: 'true' })), false],
    ['a closed list beside an open dialog', doc(element({ hidden: 'true' }), element()), true]
  ])('%s', (_, page, open) => {
    expect(overlayOpen(page)).toBe(open)
  })
})

describe('the page tells the host whether it is quiet', () => {
  function fixture(state) {
    const sent = []
    let tick = null
    const listeners = {}
    let clock = 0
    const report = createStateReport({
      probe: () => ({ ...state }),
      send: (quiet, screen) => sent.push([quiet, screen]),
      timers: { setInterval: (fn) => { tick = fn; return 1 }, clearInterval: () => { tick = null } },
      events: {
        addEventListener: (name, fn) => { listeners[name] = fn },
        removeEventListener: (name) => { delete listeners[name] }
      },
      now: () => clock
    })
    return {
      sent,
      report,
      tick: () => tick?.(),
      press: (name) => listeners[name]?.(),
      at: (ms) => { clock = ms },
      listening: () => Object.keys(listeners).sort()
    }
  }

  it('at the start, then only what changed', () => {
    const state = { quiet: true, screen: { mode: 'scan', page: 1 } }
    const page = fixture(state)
    page.at(5000)
    page.report.start()
    page.tick()
    state.quiet = false
    page.tick()
    page.tick()
    state.quiet = true
    state.screen = { mode: 'scan', page: 2 }
    page.tick()
    expect(page.sent).toEqual([
      [true, '{"mode":"scan","page":1}'],
      [false, '{"mode":"scan","page":1}'],
      [true, '{"mode":"scan","page":2}']
    ])
  })

  it('a key or a press makes it busy at once and for a second', () => {
    const state = { quiet: true, screen: {} }
    const page = fixture(state)
    page.at(5000)
    page.report.start()
    page.at(6000)
    page.press('keydown')
    page.at(6900)
    page.tick()
    page.at(7000)
    page.tick()
    page.at(7500)
    page.press('pointerdown')
    expect(page.sent).toEqual([[true, '{}'], [false, '{}'], [true, '{}'], [false, '{}']])
  })

  it('stop says busy and listens no more', () => {
    const page = fixture({ quiet: true, screen: { page: 3 } })
    page.at(5000)
    page.report.start()
    expect(page.listening()).toEqual(['keydown', 'pointerdown'])
    page.report.stop()
    page.tick()
    expect(page.sent).toEqual([[true, '{"page":3}'], [false, '{}']])
    expect(page.listening()).toEqual([])
  })
})
