import { describe, it, expect, vi } from 'vitest'
import { CARDS, chooseCard } from '@/views/set/cards.js'
import { createProfile, startRecord } from '@/views/set/profile.js'

// A renderer that records what it was asked to show.
function fakeRenderer() {
  const renderer = {
    shown: null,
    closed: 0,
    dialog(options, view, props) {
      renderer.shown = { options, view, props }
      return renderer
    },
    render: () => renderer,
    close: () => { renderer.closed += 1 }
  }
  return renderer
}

function settingsDeps(store = {}) {
  const renderers = []
  return {
    renderers,
    vnode: () => {
      const r = fakeRenderer()
      renderers.push(r)
      return r
    },
    ustr: () => 'uabc123',
    store,
    reload: vi.fn(),
    about: vi.fn()
  }
}

describe('settings cards', () => {
  it.each([
    ['user', '用户资料'],
    ['report', '打印配置'],
    ['theme', '主题配置'],
    ['display', '客显屏']
  ])('%s opens the dialog "%s" around its view, loaded at the click', async (key, title) => {
    const View = { name: 'View' }
    const card = { ...CARDS.find((c) => c.key === key), view: vi.fn(async () => ({ default: View })) }
    const deps = settingsDeps()
    const opened = chooseCard(deps, card)
    expect(card.view).toHaveBeenCalledTimes(1)
    await opened
    const [renderer] = deps.renderers
    expect(renderer.shown.options).toEqual({ title, width: '420', slot: { footer: { class: 'uabc123' } } })
    expect(renderer.shown.view).toBe(View)
    expect(renderer.shown.props.to).toBe('.uabc123')
    renderer.shown.props.close()
    expect(renderer.closed).toBe(1)
  })

  it('each dialog gets a renderer and a footer class of its own', async () => {
    const deps = settingsDeps()
    let n = 0
    deps.ustr = () => `u00000${++n}`
    const card = { ...CARDS[2], view: async () => ({ default: {} }) }
    await chooseCard(deps, card)
    await chooseCard(deps, card)
    expect(deps.renderers.map((r) => r.shown.props.to)).toEqual(['.u000001', '.u000002'])
  })

  it('the about box reads both versions when it opens', () => {
    const store = { version: '1.0.2', soft: { version: '' } }
    const deps = settingsDeps(store)
    const about = CARDS.find((c) => c.key === 'about')
    store.soft.version = '2.3.1'
    chooseCard(deps, about)
    expect(deps.about).toHaveBeenCalledWith(['应用版本：V1.0.2', '服务版本：V2.3.1'])
  })

  it('重新加载 reloads and opens nothing', () => {
    const deps = settingsDeps()
    chooseCard(deps, CARDS.find((c) => c.key === 'reload'))
    expect(deps.reload).toHaveBeenCalledTimes(1)
    expect(deps.renderers).toHaveLength(0)
  })
})

const ok = (info) => ({ state: 'success', message: '', info })

function profileDeps(over = {}) {
  const events = []
  return {
    events,
    info: vi.fn(async () => ok({ id: 42, name: '店员', user: 'clerk', pwd: '', note: 'kept', field: { a: '1' } })),
    save: vi.fn(async () => ok(true)),
    userId: () => 42,
    tell: (reply) => events.push(['tell', reply.state, reply.message]),
    success: (text) => events.push(['success', text]),
    close: () => events.push(['close']),
    restart: () => events.push(['restart']),
    ...over
  }
}

const valid = async () => true

describe('user profile', () => {
  it('loads the signed-in user and merges the answer over the start values', async () => {
    const deps = profileDeps()
    const profile = createProfile(deps)
    await profile.load()
    expect(deps.info).toHaveBeenCalledWith({ id: 42 })
    expect(profile.state.form).toEqual({
      ...startRecord(), id: 42, name: '店员', user: 'clerk', note: 'kept', field: { a: '1' }
    })
  })

  it('a refused load tells and keeps the start values', async () => {
    const deps = profileDeps({ info: async () => ({ state: 'warning', message: '无此用户' }) })
    const profile = createProfile(deps)
    await profile.load()
    expect(deps.events).toEqual([['tell', 'warning', '无此用户']])
    expect(profile.state.form).toEqual(startRecord())
  })

  // [password, events after the answer]
  it.each([
    ['', ['close', 'success']],
    ['new', ['close', 'success', 'restart']]
  ])('saving with password %o sends the whole record', async (pwd, after) => {
    const deps = profileDeps()
    const profile = createProfile(deps)
    await profile.load()
    profile.state.form.pwd = pwd
    await profile.save(valid)
    expect(deps.save).toHaveBeenCalledWith({ ...profile.state.form })
    expect(deps.save.mock.calls[0][0].note).toBe('kept')
    expect(deps.events.map((e) => e[0])).toEqual(after)
    expect(deps.events[1]).toEqual(['success', '保存成功'])
    expect(profile.state.busy).toBe(false)
  })

  it('an invalid form sends nothing', async () => {
    const deps = profileDeps()
    const profile = createProfile(deps)
    await profile.save(async () => false)
    expect(deps.save).not.toHaveBeenCalled()
    expect(profile.state.busy).toBe(false)
  })

  it('a refused save tells and keeps the dialog and its values', async () => {
    const deps = profileDeps({ save: async () => ({ state: 'error', message: '账号已存在' }) })
    const profile = createProfile(deps)
    profile.state.form.pwd = 'secret'
    await profile.save(valid)
    expect(deps.events).toEqual([['tell', 'error', '账号已存在']])
    expect(profile.state.form.pwd).toBe('secret')
    expect(profile.state.busy).toBe(false)
  })

  it('busy while the answer is out; a failed request clears it and shows nothing more', async () => {
    let fail
    const deps = profileDeps({ save: vi.fn(() => new Promise((_, reject) => { fail = reject })) })
    const profile = createProfile(deps)
    const saving = profile.save(valid)
    await vi.waitFor(() => expect(profile.state.busy).toBe(true))
    await profile.save(valid)
    expect(deps.save).toHaveBeenCalledTimes(1)
    fail(new Error('network'))
    await expect(saving).rejects.toThrow('network')
    expect(profile.state.busy).toBe(false)
    expect(deps.events).toEqual([])
  })
})
