import { describe, it, expect, afterEach, vi } from 'vitest'
import { createConnection, SLOW_MS, PROBE_MS } from '@/core/connection.js'
import { createApi } from '@/core/api.js'

afterEach(() => vi.useRealTimers())

function strip(options = {}) {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2026, 11, 15, 9, 30, 5))
  const say = vi.fn()
  const probe = vi.fn(options.probe ?? (() => new Promise(() => {})))
  const link = createConnection({ say, probe })
  if (options.shown !== false) link.show(true)
  return { link, say, probe }
}

describe('connection strip', () => {
  // Each case: what happens to requests, in order; the strip's text after it.
  // "begin a" sends request a, "+ms" lets time pass, "answer a" an HTTP answer
  // (any status), "fail a" no answer at all, "cancel a" given up by the terminal.
  it.each([
    ['nothing outstanding', [], ''],
    ['an answer within 2 s', ['begin a', '+1999', 'answer a', '+5000'], ''],
    ['2 s without an answer', ['begin a', `+${SLOW_MS}`], '服务器响应缓慢…'],
    ['slow until answered', ['begin a', '+2500', 'answer a'], ''],
    ['slow while any late request is out', ['begin a', 'begin b', '+2500', 'answer a'], '服务器响应缓慢…'],
    ['a probe is never slow', ['begin p probe', '+9000'], ''],
    ['failed without an answer', ['begin a', '+100', 'answer a', 'begin b', 'fail b'], '无法连接服务器（最后一次成功 09:30:05）'],
    ['unreachable wins over slow', ['begin a', 'begin b', '+3000', 'fail a'], '无法连接服务器'],
    ['a late request that fails is no longer slow', ['begin a', '+3000', 'fail a', 'begin b', 'answer b'], ''],
    ['an error status is an answer', ['begin a', 'fail a', 'begin b', 'answer b'], ''],
    ['a request given up by the terminal says nothing', ['begin a', '+3000', 'cancel a'], '']
  ])('%s', (_, steps, text) => {
    const { link } = strip()
    const tickets = {}
    for (const step of steps) {
      const [verb, name, flag] = step.split(' ')
      if (verb.startsWith('+')) vi.advanceTimersByTime(Number(verb.slice(1)))
      else if (verb === 'begin') tickets[name] = link.begin({ watched: flag !== 'probe' })
      else if (verb === 'answer') link.answered(tickets[name])
      else if (verb === 'fail') link.failed(tickets[name])
      else if (verb === 'cancel') link.ended(tickets[name])
    }
    expect(link.text()).toBe(text)
  })

  it('the last success keeps its time while the server is gone', () => {
    const { link } = strip()
    link.answered(link.begin())
    vi.advanceTimersByTime(61000)
    link.failed(link.begin())
    vi.advanceTimersByTime(20000)
    expect(link.text()).toBe('无法连接服务器（最后一次成功 09:30:05）')
  })

  it('checks every 5 s while unreachable, one check at a time, and says once that it is back', async () => {
    let answer
    const { link, say, probe } = strip({ probe: () => new Promise((resolve) => { answer = resolve }) })
    link.failed(link.begin())
    expect(probe).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(PROBE_MS)
    expect(probe).toHaveBeenCalledTimes(1)
    // the first check is still out: no second one
    await vi.advanceTimersByTimeAsync(PROBE_MS)
    expect(probe).toHaveBeenCalledTimes(1)
    link.answered(link.begin({ watched: false }))
    answer()
    expect(link.text()).toBe('')
    expect(say.mock.calls).toEqual([['success', '已重新连接服务器']])
    await vi.advanceTimersByTimeAsync(PROBE_MS * 3)
    expect(probe).toHaveBeenCalledTimes(1)
    // a second answer does not say it again
    link.answered(link.begin())
    expect(say).toHaveBeenCalledTimes(1)
  })

  it('outside the console (the sign-in screen) nothing is checked and nothing said; the console starts the checks', async () => {
    const { link, say, probe } = strip({ shown: false })
    link.failed(link.begin())
    await vi.advanceTimersByTimeAsync(PROBE_MS * 2)
    expect(probe).not.toHaveBeenCalled()
    link.show(true)
    await vi.advanceTimersByTimeAsync(PROBE_MS)
    expect(probe).toHaveBeenCalledTimes(1)
    link.show(false)
    link.answered(link.begin())
    expect(say).not.toHaveBeenCalled()
    expect(link.text()).toBe('')
  })
})

describe('requests still out', () => {
  it('count from the start of each to its outcome, whatever it is', () => {
    const { link } = strip()
    const a = link.begin()
    const b = link.begin()
    const probe = link.begin({ watched: false })
    const c = link.begin()
    expect(link.outstanding()).toBe(4)
    link.answered(a)
    link.failed(b)
    link.ended(probe)
    link.answered(a)  // told twice: counted once
    expect(link.outstanding()).toBe(1)
    link.ended(c)
    expect(link.outstanding()).toBe(0)
  })
})

describe('ApiClient feeds the strip', () => {
  it.each([
    ['HTTP 200', { status: 200 }, ''],
    ['HTTP 500', { status: 500 }, ''],
    ['HTTP 401', { status: 401 }, ''],
    ['no answer', { noResponse: true }, '无法连接服务器（最后一次成功 09:30:05）'],
    ['timed out', { noResponse: true, code: 'ECONNABORTED' }, '无法连接服务器（最后一次成功 09:30:05）']
  ])('%s', async (_, outcome, text) => {
    const { link } = strip()
    link.answered(link.begin())
    const adapter = async (config) => {
      if (outcome.noResponse) {
        const error = new Error('Network Error')
        Object.assign(error, { config, isAxiosError: true, code: outcome.code })
        throw error
      }
      const response = { status: outcome.status, data: { state: 'success', info: 1 }, headers: {}, config }
      if (outcome.status < 300) return response
      const error = new Error(`status ${outcome.status}`)
      Object.assign(error, { config, response, isAxiosError: true })
      throw error
    }
    const api = createApi({ url: 'http://srv', adapter, connection: link, message: () => {}, restart: () => {} })
    await api.get('service/goodsScan').catch(() => {})
    expect(link.text()).toBe(text)
  })
})
