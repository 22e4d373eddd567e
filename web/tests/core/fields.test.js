import { describe, it, expect, afterEach, vi } from 'vitest'
import { watchFields } from '@/core/fields.js'
import { fieldFocused } from '@/core/host.js'

// The cashier screen's two boxes and a remark: the goods box is the scan box
// only while it says so (F1).
function screen() {
  document.body.innerHTML = `
    <input id="goods" data-field="scan">
    <input id="customer">
    <textarea id="remark"></textarea>
    <button id="settle">结算</button>`
  return (id) => document.getElementById(id)
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))  // the attribute observer's turn

describe('watchFields: the kind of the focused field, told to the host on each change', () => {
  let stop
  afterEach(() => {
    stop?.()
    document.body.innerHTML = ''
  })

  const cases = [
    { what: 'the scan box focused at start', steps: [], start: 'goods', sent: ['scan'] },
    { what: 'nothing focused at start', steps: [], sent: ['text'] },
    { what: 'into the customer lookup and back', start: 'goods', steps: [['focus', 'customer'], ['focus', 'goods']], sent: ['scan', 'text', 'scan'] },
    { what: 'between two text fields: nothing new', start: 'customer', steps: [['focus', 'remark']], sent: ['text'] },
    { what: 'to a button: not the scan box', start: 'goods', steps: [['focus', 'settle']], sent: ['scan', 'text'] },
    { what: 'focus leaves for nowhere (a frame, the window edge)', start: 'goods', steps: [['blur', 'goods']], sent: ['scan', 'text'] },
    { what: 'F2 while the box keeps the focus, then F1', start: 'goods', steps: [['mark', 'goods', null], ['mark', 'goods', 'scan']], sent: ['scan', 'text', 'scan'] },
    { what: 'a mark on another field changes nothing', start: 'customer', steps: [['mark', 'goods', null]], sent: ['text'] }
  ]
  for (const { what, start, steps, sent } of cases) {
    it(what, async () => {
      const el = screen()
      if (start) el(start).focus()
      const told = []
      stop = watchFields({ send: (kind) => told.push(kind) })
      for (const [step, id, value] of steps) {
        if (step === 'focus') el(id).focus()
        if (step === 'blur') el(id).blur()
        if (step === 'mark') value === null ? el(id).removeAttribute('data-field') : el(id).setAttribute('data-field', value)
        await settle()
      }
      expect(told).toEqual(sent)
    })
  }

  it('tells nothing more once stopped', async () => {
    const el = screen()
    const told = []
    watchFields({ send: (kind) => told.push(kind) })()
    el('goods').focus()
    el('goods').removeAttribute('data-field')
    await settle()
    expect(told).toEqual(['text'])
  })
})

describe('fieldFocused', () => {
  afterEach(() => {
    delete window.__HOST_INTERNALS__
  })

  it('without the host: nothing is called, nothing thrown', () => {
    expect(() => fieldFocused('scan')).not.toThrow()
  })

  it('with the host: view.input with the kind; a refusal is swallowed', async () => {
    const invoke = vi.fn(() => Promise.reject(new Error('Command view.input not allowed by ACL')))
    window.__HOST_INTERNALS__ = { invoke }
    fieldFocused('scan')
    await settle()
    expect(invoke).toHaveBeenCalledWith('view.input', { field: 'scan' }, undefined)
  })
})
