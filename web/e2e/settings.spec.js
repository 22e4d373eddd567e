// Settings page: the cards and their grid, the about box, the theme dialog
// with its palettes, and the user profile dialog.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startHarness, serveBackoffice, ok, refuse, baseInfo, signIn, waitMessage, when, TOKEN, BACKOFFICE, VERSION } from './harness.js'

let h
before(async () => { h = await startHarness() })
after(async () => { await h?.stop() })

const withPage = (options, body) => h.session({ token: TOKEN, path: '/#/console', ...options }, body)

async function openSettings(page) {
  await signIn(page)
  await page.locator('.console-item[data-name="set"]').click()
  await page.locator('.set .set-card').first().waitFor()
}

const card = (page, text) => page.locator('.set-card', { hasText: text })
const dialog = (page, title) => page.locator('.el-dialog', { has: page.locator('.el-dialog__title', { hasText: title }) })
const stored = async (page) => JSON.parse((await page.storage()).store)

// --- page --------------------------------------------------------------------

test('six cards with their icons, in order', async () => {
  await withPage({}, async (page) => {
    await openSettings(page)
    const cards = await page.locator('.set-card').evaluateAll((list) =>
      list.map((el) => [el.innerText.trim(), el.querySelector('.i-icon')?.className.baseVal ?? el.querySelector('.i-icon')?.className]))
    assert.deepEqual(cards.map(([text]) => text), ['用户资料', '打印配置', '主题配置', '客显屏', '重新加载', '关于程序'])
    const icons = cards.map(([, cls]) => /i-icon-([\w-]+)/.exec(cls)?.[1])
    assert.deepEqual(icons, ['me', 'printer', 'platte', 'monitor', 'refresh', 'info'])
  })
})

// The console keeps its content area at least 1024 px wide, so the narrow
// cases narrow the area itself.
test('the grid: columns of 280 px as many as fit the content area', async () => {
  const cases = [
    [null, [3, 3]],
    [1024, [3, 3]],
    [584, [2, 2, 2]],
    [583, [1, 1, 1, 1, 1, 1]]
  ]
  for (const [area, rows] of cases) {
    await withPage({}, async (page) => {
      await openSettings(page)
      if (area) {
        await page.evaluate((width) => {
          const body = document.querySelector('.console-body')
          body.style.minWidth = '0'
          body.style.width = `${width}px`
          body.style.flex = 'none'
        }, area)
      }
      const boxes = await page.locator('.set-card').evaluateAll((list) => list.map((el) => {
        const r = el.getBoundingClientRect()
        return { x: r.left, y: r.top, w: r.width, h: r.height }
      }))
      const grid = await page.locator('.set').evaluate((el) => {
        const r = el.getBoundingClientRect()
        const body = document.querySelector('.console-body').getBoundingClientRect()
        return { x: r.left, y: r.top - body.top, w: r.width }
      })
      const tops = [...new Set(boxes.map((b) => b.y))]
      const counts = tops.map((y) => boxes.filter((b) => b.y === y).length)
      assert.deepEqual(counts, rows, `area ${area}`)
      assert.equal(grid.y, 64, 'space above')
      assert.ok(boxes.every((b) => b.w === 280), 'columns are 280 px')
      assert.equal(boxes[0].x, grid.x, 'first column at the left edge')
      if (rows[0] > 1) assert.equal(boxes[rows[0] - 1].x + 280, grid.x + grid.w, 'last column at the right edge')
      if (tops.length > 1) assert.equal(tops[1] - tops[0], boxes[0].h + 24, 'rows 24 px apart')
      if (rows[0] > 1) assert.ok(boxes[1].x - boxes[0].x >= 280 + 24, 'columns at least 24 px apart')
      assert.equal(grid.w, Math.min(area ?? 1366, 1024), 'at most 1024 px wide')
    })
  }
})

test('a card in the theme colour while hovered', async () => {
  await withPage({ store: { url: BACKOFFICE, theme: { dark: false, style: 'brown' } } }, async (page) => {
    await openSettings(page)
    const look = () => card(page, '关于程序').evaluate((el) => {
      const s = getComputedStyle(el)
      return [s.borderTopColor, s.color, s.backgroundColor]
    })
    const before = await look()
    await card(page, '关于程序').hover()
    await page.waitForTimeout(100)
    assert.deepEqual(await look(), ['rgb(153, 102, 0)', 'rgb(153, 102, 0)', 'rgb(245, 240, 230)'])
    assert.notDeepEqual(before, await look())
  })
})

test('dialogs: title, width 420, own footer, view fetched at first opening', async () => {
  for (const [text, chunk] of [['用户资料', 'user'], ['打印配置', 'report'], ['主题配置', 'theme']]) {
    await withPage({ api: { 'user/info': () => ok({ id: 1 }) } }, async (page) => {
      const fetched = []
      page.on('request', (r) => {
        if (new RegExp(`/static/js/${chunk}-[\\w-]+\\.js$`).test(r.url())) fetched.push(r.url())
      })
      await openSettings(page)
      assert.equal(fetched.length, 0, `${chunk} not fetched with the page`)
      for (let round = 0; round < 2; round++) {
        await card(page, text).click()
        const box = dialog(page, text)
        await box.waitFor()
        assert.equal(fetched.length, 1, `${chunk} fetched once`)
        assert.equal(await box.evaluate((el) => el.getBoundingClientRect().width), 420)
        const footer = await box.locator('.el-dialog__footer > div').getAttribute('class')
        assert.match(footer, /^u[0-9a-z]{6}$/)
        assert.equal(await page.locator('.el-overlay-dialog').isVisible(), true, 'modal')
        await box.locator('.el-dialog__headerbtn').click()
        await page.locator('.vnode').waitFor({ state: 'detached' })
      }
    })
  }
})

test('重新加载 starts afresh and ends on the cashier', async () => {
  await withPage({}, async (page) => {
    await openSettings(page)
    await card(page, '重新加载').click()
    await page.waitForURL(/#\/pos$/)
    await signIn(page)
    const loads = (await page.timeline()).filter(([, what]) => what.startsWith('load'))
    assert.equal(loads.length, 2)
    assert.equal(page.api.calls('service/base').length, 2)
  })
})

// The address is looked at once the base data of each reload is in and the
// console has had time to move on: a move that never came shows as "#/set".
// Twenty reloads in one page against a real server on loopback that answers
// at once (no routing in between); the address is read once the base data of
// each reload is in and the console has had time to move on.
test('重新加载 on the settings page ends on the cashier every time (20 reloads)', async () => {
  const server = await serveBackoffice(h.origin)
  try {
    await withPage({ store: { url: server.url }, bases: [] }, async (page) => {
      const ends = []
      for (let i = 1; i <= 20; i++) {
        await openSettings(page)
        const before = server.calls('service/base').length
        await card(page, '重新加载').click()
        const deadline = Date.now() + 5000
        while (server.calls('service/base').length === before && Date.now() < deadline) await page.waitForTimeout(10)
        await page.waitForTimeout(500)
        ends.push(await page.evaluate(() => location.hash))
      }
      assert.deepEqual(ends, Array(20).fill('#/pos'))
    })
  } finally {
    await server.stop()
  }
})

test('about box: both versions as text, also a hostile server version', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">'
  const info = baseInfo({ about: { soft: { product: 'demo', edition: 'e', version: hostile, key: 'k' } } })
  // through the sign-in screen, which records the client version
  await withPage({ path: '/', api: { 'service/base': () => ok(info) } }, async (page) => {
    await openSettings(page)
    await card(page, '关于程序').click()
    const box = page.locator('.el-message-box', { hasText: '关于程序' })
    await box.waitFor()
    assert.equal(await box.locator('.el-message-box__title').innerText(), '关于程序')
    assert.equal(await box.locator('.el-message-box__message').innerText(), `应用版本：V${VERSION}\n服务版本：V${hostile}`)
    assert.equal(await box.locator('.el-message-box__message img').count(), 0)
    assert.equal(await page.evaluate(() => window.__pwned), undefined)
    assert.deepEqual(await box.locator('.el-message-box__btns button').allInnerTexts(), ['确定'])
    await box.getByRole('button', { name: '确定' }).click()
    await box.waitFor({ state: 'hidden' })
  })
})

// --- theme -------------------------------------------------------------------

const SHADES = ['primary', 'primary-light-3', 'primary-light-5', 'primary-light-7', 'primary-light-8', 'primary-light-9', 'primary-dark-2']
const PALETTES = [
  ['blue', false, '#409eff #79BBFF #A0CFFF #C6E2FF #D9ECFF #ECF5FF #337ECC'],
  ['blue', true, '#409eff #3375B9 #2A598A #213D5B #1D3043 #18222B #66B1FF'],
  ['green', false, '#42b983 #7BCEA8 #A1DCC1 #C6EADA #D9F1E6 #ECF8F3 #359469'],
  ['green', true, '#42b983 #348862 #2B674C #224635 #1D352A #19251F #68C79C'],
  ['orange', false, '#fe7300 #FE9D4D #FFB980 #FFD5B3 #FFE3CC #FFF1E6 #CB5C00'],
  ['orange', true, '#fe7300 #B85706 #89440A #5A310E #432710 #2B1E12 #FE8F33'],
  ['pink', false, '#ea3a72 #F0759C #F59DB9 #F9C4D5 #FBD8E3 #FDEBF1 #BB2E5B'],
  ['pink', true, '#ea3a72 #AA2F56 #7F2743 #541F30 #3F1C27 #29181D #EE618E'],
  ['grey', false, '#8d7d91 #AFA4B2 #C6BEC8 #DDD8DE #E8E5E9 #F4F2F4 #716474'],
  ['grey', true, '#8d7d91 #695E6C #514953 #38343A #2C292D #201E21 #A497A7'],
  ['brown', false, '#996600 #B8944D #CCB380 #E0D1B3 #EBE0CC #F5F0E6 #7A5200'],
  ['brown', true, '#996600 #714D06 #573D0A #3C2D0E #2F2410 #211C12 #AD8533']
]
const LABELS = { blue: '蓝色', green: '绿色', orange: '橙色', pink: '粉色', grey: '灰色', brown: '棕色' }
// what dark mode changes besides the shades: the kit's page colour and the top bar
const MODE = {
  false: ['rgb(255, 255, 255)', 'rgb(40, 44, 52)'],
  true: ['rgb(20, 20, 20)', 'rgb(16, 16, 16)']
}
const backgrounds = (page) => page.evaluate(() =>
  [document.body, document.querySelector('.console-bar')].map((el) => getComputedStyle(el).backgroundColor))

const colours = (page, names) => page.evaluate((list) => {
  const style = getComputedStyle(document.documentElement)
  return list.map((name) => style.getPropertyValue(name).trim().toLowerCase())
}, names)

const rootState = (page) => page.evaluate(() => ({
  dark: document.documentElement.classList.contains('dark'),
  theme: document.documentElement.getAttribute('theme')
}))

async function openTheme(page) {
  await card(page, '主题配置').click()
  const box = dialog(page, '主题配置')
  await box.locator('.el-switch').waitFor()
  return box
}

test('every scheme in light and dark mode, chosen in the dialog, without a reload', async () => {
  await withPage({}, async (page) => {
    await openSettings(page)
    const box = await openTheme(page)
    assert.equal(await box.locator('.el-dialog__footer button').count(), 0, 'nothing to confirm')
    assert.deepEqual((await box.locator('.el-radio').allInnerTexts()).map((t) => t.trim()), Object.values(LABELS))
    for (const [style, dark, row] of PALETTES) {
      const on = (await box.locator('.el-switch').getAttribute('class')).includes('is-checked')
      if (on !== dark) await box.locator('.el-switch').click()
      await box.locator('.el-radio', { hasText: LABELS[style] }).click()
      const want = row.toLowerCase().split(' ')
      const where = `${style} ${dark ? 'dark' : 'light'}`
      assert.deepEqual(await colours(page, SHADES.map((s) => `--el-color-${s}`)), want, where)
      assert.deepEqual(await backgrounds(page), MODE[dark], where)
      assert.deepEqual(await rootState(page), { dark, theme: style }, where)
      assert.deepEqual((await stored(page)).theme, { dark, style }, where)
    }
    const loads = (await page.timeline()).filter(([, what]) => what.startsWith('load'))
    assert.equal(loads.length, 1, 'no reload')
  })
})

test('a stored scheme outside the six keeps its attribute and the kit colours', async () => {
  const cases = [
    [false, '#409eff #79bbff #a0cfff #c6e2ff #d9ecff #ecf5ff #337ecc'],
    [true, '#409eff #3375b9 #2a598a #213d5b #1d3043 #18222b #66b1ff']
  ]
  for (const [dark, row] of cases) {
    await withPage({ store: { url: BACKOFFICE, theme: { dark, style: 'purple' } } }, async (page) => {
      await signIn(page)
      assert.deepEqual(await rootState(page), { dark, theme: 'purple' })
      assert.deepEqual(await colours(page, SHADES.map((s) => `--el-color-${s}`)), row.split(' '))
    })
  }
})

test('the choice survives a restart; closing the dialog keeps it', async () => {
  await withPage({}, async (page) => {
    await openSettings(page)
    const box = await openTheme(page)
    await box.locator('.el-switch').click()
    await box.locator('.el-radio', { hasText: '绿色' }).click()
    await box.locator('.el-dialog__headerbtn').click()
    await page.locator('.vnode').waitFor({ state: 'detached' })
    assert.deepEqual(await rootState(page), { dark: true, theme: 'green' })
    await page.reload()
    await signIn(page)
    assert.deepEqual(await rootState(page), { dark: true, theme: 'green' })
    assert.deepEqual(await colours(page, ['--el-color-primary', '--el-color-primary-light-3']), ['#42b983', '#348862'])
    // and off again, at once
    await openSettings(page)
    await (await openTheme(page)).locator('.el-switch').click()
    assert.deepEqual(await rootState(page), { dark: false, theme: 'green' })
    assert.deepEqual(await colours(page, ['--el-color-primary-light-3', '--g-list-bg']), ['#7bcea8', '#282c34'])
  })
})

// --- user profile ----------------------------------------------------------------

const serverUser = (over = {}) => ({
  id: 42, name: '收银员', user: 'cashier', pwd: '', frame: 3, role: 2, state: true,
  field: { a: 'x', b: '', c: '', d: '', e: '' }, note: '服务器自带', tags: [1, 2], ...over
})

function profileApi(user, save = () => ok(true)) {
  return {
    'service/base': () => ok(baseInfo({ user: { id: 42, name: '收银员', frame: 3, person: 1, warehouse: 7 } })),
    'user/info': () => ok(user),
    'user/save': save
  }
}

async function openProfile(page) {
  await openSettings(page)
  await card(page, '用户资料').click()
  const box = dialog(page, '用户资料')
  await box.waitFor()
  await page.waitForFunction(() => document.querySelector('.vnode input[placeholder="请输入用户账号"]')?.value !== '')
  return box
}

const field = (box, name) => box.getByPlaceholder(`请输入${name}`)

test('profile: the signed-in user, masked password, the whole record saved', async () => {
  // [password from the server, typed password, sign-in ends]
  const cases = [
    ['', '', false],
    ['', 'new-secret', true],
    ['kept-by-server', null, true]
  ]
  for (const [given, typed, restarts] of cases) {
    const user = serverUser({ pwd: given })
    await withPage({ api: profileApi(user) }, async (page) => {
      const box = await openProfile(page)
      assert.equal(page.api.calls('user/info')[0].params.id, '42')
      const pwd = field(box, '用户密码')
      assert.equal(await pwd.getAttribute('type'), 'password')
      await field(box, '用户名称').fill('新名字')
      if (typed !== null) await pwd.fill(typed)
      if (await pwd.inputValue()) {
        await pwd.focus()
        await box.locator('.el-input__password').click()
        assert.equal(await pwd.getAttribute('type'), 'text', 'shown on request')
      }
      await box.getByRole('button', { name: '保存' }).click()
      await waitMessage(page, '保存成功')
      await page.locator('.vnode').waitFor({ state: 'detached' })
      const sent = page.api.calls('user/save')
      assert.equal(sent.length, 1)
      const pwdSent = typed ?? given
      assert.deepEqual(sent[0].body, {
        avatar: '', person: '', account: '', warehouse: '', data: '',
        ...user, name: '新名字', pwd: pwdSent
      })
      const saved = when(await page.timeline(), 'message 保存成功')
      if (restarts) {
        await page.locator('.login-box').waitFor({ timeout: 8000 })
        const timeline = await page.timeline()
        assert.equal((await page.storage()).token, undefined)
        assert.ok(when(timeline, 'token null', saved) - saved >= 2950, 'token kept for 3 s')
        assert.ok(when(timeline, 'load', saved) - saved >= 2950, 'restarted after 3 s')
      } else {
        await page.waitForTimeout(3500)
        assert.equal((await page.storage()).token, TOKEN)
        assert.equal(when(await page.timeline(), 'load', saved), undefined)
        assert.match(page.url(), /#\/set$/)
      }
    })
  }
})

test('profile: required fields stop the save', async () => {
  for (const [name, message] of [['用户名称', '请输入用户名称'], ['用户账号', '请输入用户账号']]) {
    await withPage({ api: profileApi(serverUser()) }, async (page) => {
      const box = await openProfile(page)
      await field(box, name).fill('')
      await box.getByRole('button', { name: '保存' }).click()
      await box.locator('.el-form-item__error', { hasText: message }).waitFor()
      await page.waitForTimeout(300)
      assert.equal(page.api.calls('user/save').length, 0)
      assert.equal(await box.isVisible(), true)
    })
  }
})

test('profile: a refused or failed save keeps the dialog and its values', async () => {
  await withPage({ api: profileApi(serverUser(), () => refuse('账号已存在', 'warning')) }, async (page) => {
    const box = await openProfile(page)
    await field(box, '用户账号').fill('taken')
    await field(box, '用户密码').fill('pw')
    const save = box.getByRole('button', { name: '保存' })
    await save.click()
    await waitMessage(page, '账号已存在')
    assert.match(await page.locator('.el-message', { hasText: '账号已存在' }).getAttribute('class'), /el-message--warning/)
    assert.equal(await box.isVisible(), true)
    assert.equal(await field(box, '用户账号').inputValue(), 'taken')
    assert.equal(await field(box, '用户密码').inputValue(), 'pw')
    // no answer at all: reported centrally, and 保存 can be pressed again
    page.api.set('user/save', () => ({ abort: true }))
    await save.click()
    await page.waitForFunction(() => !document.querySelector('.vnode .el-dialog__footer .is-loading'))
    page.api.set('user/save', () => ok(true))
    await save.click()
    await waitMessage(page, '保存成功')
    assert.equal(page.api.calls('user/save').length, 3)
    await page.locator('.login-box').waitFor({ timeout: 8000 })
  })
})

test('profile: a refused load keeps the start values; 取消 sends nothing', async () => {
  await withPage({ api: { 'user/info': () => refuse('无权访问') } }, async (page) => {
    await openSettings(page)
    await card(page, '用户资料').click()
    const box = dialog(page, '用户资料')
    await waitMessage(page, '无权访问')
    assert.equal(await field(box, '用户名称').inputValue(), '')
    await box.getByRole('button', { name: '取消' }).click()
    await page.locator('.vnode').waitFor({ state: 'detached' })
    assert.equal(page.api.calls('user/save').length, 0)
  })
})
