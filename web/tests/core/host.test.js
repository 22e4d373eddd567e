import { describe, it, expect, afterEach, vi } from 'vitest'
import { invoke, exit, platform } from '@/core/host.js'

describe('host helpers', () => {
  afterEach(() => {
    delete window.__HOST_INTERNALS__
    delete window.__HOST_OS_INFO__
  })

  it('without the host: no platform, exit resolves to nothing, invoke rejects', async () => {
    expect(platform()).toBe('')
    await expect(exit()).resolves.toBeUndefined()
    await expect(invoke('greet', { name: 'x' })).rejects.toThrow()
  })

  it('with the host: platform, invoke passes through, exit sends code 0 by default', async () => {
    const calls = []
    window.__HOST_OS_INFO__ = { platform: 'windows' }
    window.__HOST_INTERNALS__ = {
      invoke: vi.fn((key, args, options) => {
        calls.push([key, args, options])
        return Promise.resolve(`r:${key}`)
      })
    }
    expect(platform()).toBe('windows')
    await expect(invoke('greet', { name: 'x' }, { o: 1 })).resolves.toBe('r:greet')
    await exit()
    await exit(3)
    expect(calls).toEqual([
      ['greet', { name: 'x' }, { o: 1 }],
      ['process.exit', { code: 0 }, undefined],
      ['process.exit', { code: 3 }, undefined]
    ])
  })

  it('a refused exit is swallowed: the program just stays open', async () => {
    window.__HOST_INTERNALS__ = { invoke: () => Promise.reject(new Error('Command process.exit not allowed by ACL')) }
    await expect(exit(0)).resolves.toBeUndefined()
  })
})
