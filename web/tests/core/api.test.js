import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { createApi, TIMEOUT } from '@/core/api.js'
import { createLayer } from '@/core/layer.js'
import { restartLater } from '@/core/token.js'

// An adapter that answers from a table and records each request.
function fixture(answer = () => ({ status: 200, data: { state: 'success', info: 1 } })) {
  const sent = []
  const adapter = async (config) => {
    sent.push(config)
    const { status, data, noResponse } = await answer(config)
    if (noResponse) {
      const error = new Error('Network Error')
      error.config = config
      error.isAxiosError = true
      throw error
    }
    const response = { status, data, headers: {}, config, statusText: String(status) }
    if (status >= 200 && status < 300) return response
    const error = new Error(`status ${status}`)
    error.config = config
    error.response = response
    error.isAxiosError = true
    throw error
  }
  const message = vi.fn()
  // the terminal's own restart, with the page load at "/" recorded instead
  const open = vi.fn()
  const restart = vi.fn(() => restartLater(open))
  const overlays = []
  const layer = createLayer(() => {
    const o = { close: vi.fn() }
    overlays.push(o)
    return o
  })
  const api = createApi({ url: 'http://srv:8780', layer, message, restart, adapter })
  return { api, sent, message, restart, open, layer, overlays }
}

describe('ApiClient', () => {
  beforeEach(() => localStorage.clear())
  afterEach(() => vi.useRealTimers())

  it('delivers the Envelope, not the response', async () => {
    const { api } = fixture(() => ({ status: 200, data: { state: 'warning', message: 'm' } }))
    await expect(api.get('login/base')).resolves.toEqual({ state: 'warning', message: 'm' })
  })

  it('is configured with timeout and credentials', async () => {
    const { api, sent } = fixture()
    await api.get('x')
    expect(sent[0].timeout).toBe(TIMEOUT)
    expect(sent[0].timeout).toBe(180000)
    expect(sent[0].withCredentials).toBe(true)
  })

  it.each([
    ['login/captcha', 'http://srv:8780/api/login/captcha'],
    ['/login/captcha', 'http://srv:8780/api/login/captcha'],
    ['//cdn.example.com/x', '//cdn.example.com/x'],
    ['https://other.example.com/api/x', 'https://other.example.com/api/x']
  ])('path %s goes to %s', async (path, want) => {
    const { api, sent } = fixture()
    await api.get(path)
    expect(api.client.getUri(sent[0])).toBe(want)
  })

  it('writes query strings by the server rules', async () => {
    const { api, sent } = fixture()
    await api.get('service/goodsList', { params: { page: 1, fields: ['a b'], categorys: 0, order: null, w: { id: 2 } } })
    expect(api.client.getUri(sent[0])).toBe('http://srv:8780/api/service/goodsList?page=1&fields[]=a+b&categorys=0&w[id]=2')
  })

  it('a request sent alone has an address of its own; others keep theirs', async () => {
    const { api, sent } = fixture()
    for (let i = 0; i < 3; i++) await api.get('service/goodsScan', { params: { value: '6901', serial: 1 }, alone: true })
    await api.get('service/goodsList', { params: { page: 1 } })
    const uris = sent.map((config) => api.client.getUri(config))
    expect(new Set(uris.slice(0, 3)).size).toBe(3)
    for (const uri of uris.slice(0, 3)) expect(uri).toMatch(/^http:\/\/srv:8780\/api\/service\/goodsScan\?value=6901&serial=1&_=\w+$/)
    expect(uris[3]).toBe('http://srv:8780/api/service/goodsList?page=1')
  })

  it('posts JSON', async () => {
    const { api, sent } = fixture()
    await api.post('login/check', { user: 'u', pwd: 'p' })
    expect(sent[0].method).toBe('post')
    expect(JSON.parse(sent[0].data)).toEqual({ user: 'u', pwd: 'p' })
    expect(sent[0].headers['Content-Type']).toMatch(/application\/json/)
  })

  it('sends the Bearer token only when one is stored', async () => {
    const { api, sent } = fixture()
    await api.get('a')
    expect(sent[0].headers.Authorization).toBeUndefined()
    localStorage.setItem('token', 'T0K')
    await api.get('b')
    expect(sent[1].headers.Authorization).toBe('Bearer T0K')
    localStorage.setItem('token', '')
    await api.get('c')
    expect(sent[2].headers.Authorization).toBeUndefined()
  })

  it('two overlapping layer requests share one overlay; others never touch it', async () => {
    let release
    const gate = new Promise((r) => { release = r })
    const { api, overlays, layer } = fixture(async () => {
      await gate
      return { status: 200, data: { state: 'success' } }
    })
    const plain = api.get('plain')
    expect(layer.count).toBe(0)
    const a = api.get('a', { layer: true })
    const b = api.post('b', {}, { layer: true })
    await vi.waitFor(() => expect(layer.count).toBe(2))
    expect(overlays).toHaveLength(1)
    release()
    await Promise.all([a, b, plain])
    expect(layer.count).toBe(0)
    expect(overlays[0].close).toHaveBeenCalledTimes(1)
  })

  it('a failed layer request hides the overlay', async () => {
    const { api, layer } = fixture(() => ({ status: 500, data: '' }))
    await expect(api.get('x', { layer: true })).rejects.toBeTruthy()
    expect(layer.count).toBe(0)
  })

  it('HTTP 500: error message, the caller continuation does not run', async () => {
    const { api, message, restart } = fixture(() => ({ status: 500, data: 'boom' }))
    const then = vi.fn()
    await api.get('x').then(then, () => {})
    expect(then).not.toHaveBeenCalled()
    expect(message).toHaveBeenCalledWith({ type: 'error', message: '服务器响应错误' })
    expect(restart).not.toHaveBeenCalled()
  })

  it('HTTP 401: warning, then after 3 s the token goes and the app restarts', async () => {
    vi.useFakeTimers()
    localStorage.setItem('token', 'old')
    const { api, message, restart, open } = fixture(() => ({ status: 401, data: '' }))
    await expect(api.get('service/base')).rejects.toBeTruthy()
    expect(message).toHaveBeenCalledWith({ type: 'warning', message: '登录凭证失效' })
    expect(restart).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(2999)
    expect(localStorage.getItem('token')).toBe('old')
    expect(open).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(localStorage.getItem('token')).toBe(null)
    expect(open).toHaveBeenCalledTimes(1)
  })

  it('no answer: nothing shown, result rejected', async () => {
    const { api, message } = fixture(() => ({ noResponse: true }))
    await expect(api.get('x')).rejects.toBeTruthy()
    expect(message).not.toHaveBeenCalled()
  })
})
