import { describe, it, expect, afterEach } from 'vitest'
import { auth } from '@/core/helper.js'
import services from '@/core/registry.js'

describe('auth', () => {
  afterEach(() => { delete services.$store })

  it.each([
    [{ customer: { see: true }, goods: { see: false } }, 'customer.see', true],
    [{ customer: { see: true }, goods: { see: false } }, 'goods.see', false],
    [{ customer: { see: true } }, 'goods.see', false],
    [{ customer: { see: true } }, 'customer.add', false],
    [{ customer: true }, 'customer.see', false],
    [{ toString: { see: true } }, 'toString.see', true],
    [{}, 'constructor', false],
    [{}, 'customer.see', false]
  ])('auth with %j of %s is %s', (fun, path, want) => {
    services.$store = { role: { fun } }
    expect(auth(path)).toBe(want)
  })

  it('is false without a loaded permission tree', () => {
    expect(auth('customer.see')).toBe(false)
    services.$store = { role: {} }
    expect(auth('customer.see')).toBe(false)
  })
})
