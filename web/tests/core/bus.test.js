import { describe, it, expect, vi } from 'vitest'
import { createBus } from '@/core/bus.js'

describe('$bus', () => {
  it('calls handlers in subscription order with the payload', () => {
    const bus = createBus()
    const calls = []
    bus.on('reset', (p) => calls.push(['a', p]))
    bus.on('reset', (p) => calls.push(['b', p]))
    bus.emit('reset', false)
    expect(calls).toEqual([['a', false], ['b', false]])
  })

  it('runs the handlers registered when emit began', () => {
    const bus = createBus()
    const late = vi.fn()
    const second = vi.fn()
    bus.on('x', () => {
      bus.on('x', late)
      bus.off('x', second)
    })
    bus.on('x', second)
    bus.emit('x')
    expect(late).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
    bus.emit('x')
    expect(late).toHaveBeenCalledTimes(1)
    expect(second).toHaveBeenCalledTimes(1)
  })

  it('off with a handler removes only that one; without, all of the event', () => {
    const bus = createBus()
    const a = vi.fn()
    const b = vi.fn()
    const other = vi.fn()
    bus.on('switchMenu', a)
    bus.on('switchMenu', b)
    bus.on('reset', other)
    bus.off('switchMenu', a)
    bus.emit('switchMenu', 'pos')
    expect(a).not.toHaveBeenCalled()
    expect(b).toHaveBeenCalledWith('pos')
    bus.off('switchMenu')
    bus.emit('switchMenu', 'pos')
    expect(b).toHaveBeenCalledTimes(1)
    bus.emit('reset')
    expect(other).toHaveBeenCalledTimes(1)
  })

  it('off of a handler that was never added changes nothing', () => {
    const bus = createBus()
    const a = vi.fn()
    bus.on('x', a)
    bus.off('x', () => {})
    bus.off('unknown')
    bus.emit('x')
    expect(a).toHaveBeenCalledTimes(1)
  })

  it('size counts the handlers of every event and falls back as they go', () => {
    const bus = createBus()
    const a = () => {}
    bus.on('x', a)
    bus.on('x', () => {})
    bus.on('y', a)
    expect(bus.size()).toBe(3)
    bus.off('x', a)
    expect(bus.size()).toBe(2)
    bus.off('x')
    bus.off('y', a)
    expect(bus.size()).toBe(0)
  })
})
