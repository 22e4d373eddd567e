// Every request the terminal makes, answered badly: an HTTP 500 page, a body
// that is not JSON, a record without `state`, `info` of the wrong type, an
// answer that never comes in time, a refused connection. Driven as a cashier
// would: after each bad reply the screen shows a message (or stays as it
// was, where no answer means no message), the next action works with a good
// reply, and nothing unhandled reaches the console.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startHarness, ok, defaultApi, TOKEN } from './harness.js'
import { posApi, catalogue, posBase } from './pos-support.js'

const BAD_REPLY = '服务器返回的数据格式不正确'
const SERVER_ERROR = '服务器响应错误'
const BACK = '已重新连接服务器'
const SLOW = 300

// [label, answer, message shown or null]
const TRANSPORT = [
  ['an HTTP 500 with an HTML page', () => ({ status: 500, body: '<!doctype html><h1>500 Internal Server Error</h1>' }), SERVER_ERROR],
  ['a 200 whose body is not JSON', () => ({ status: 200, body: '<!doctype html><p>maintenance</p>' }), BAD_REPLY],
  ['an Envelope without state', () => ({ message: '', info: {} }), BAD_REPLY],
  ['an answer later than the time limit', () => ({ delay: SLOW, abort: 'timedout' }), null],
  ['a refused connection', () => ({ abort: 'connectionrefused' }), null]
]
const WRONG_INFO = { null: null, text: 'x', list: [], record: {} }

let h
before(async () => { h = await startHarness() })
after(async () => { await h?.stop() })

const list = catalogue()
const payBase = () => {
  const info = posBase()
  info.sys.pay = { cash: { state: true, account: 1 }, wechat: { state: true, account: 3 } }
  return ok(info)
}
const TEMPLATE = { template: '<p>{{retail.number}}</p>', source: [{ key: 'retail', url: 'retail/detail', parm: '{}' }] }
const api = {
  ...defaultApi(),
  ...posApi(list),
  'service/base': payBase,
  'person/record': () => ok({ data: [{ id: 1, name: '导购甲' }], total: 1 }),
  'retail/save': () => ok(501),
  'retail/examine': () => ok(null),
  'user/info': () => ok({ id: 1, name: '收银员', user: 'demo', tel: '', pwd: '' }),
  'user/save': () => ok(true),
  'sheet/record': () => ok([TEMPLATE]),
  'retail/detail': () => ok({ number: 'LSD001' }),
  'wechat/pay': () => ok('W1'),
  'wechat/query': () => ok({ state: 1, money: 11.3, number: 'W1' })
}

const search = (page) => page.locator('.pos-goods__search input.el-input__inner')
const rows = (page) => page.locator('.row-card')
const settle = (page) => page.locator('#settle')
const box = (page) => page.locator('.el-message-box')
const loginInput = (page, placeholder) => page.getByPlaceholder(placeholder)

async function scan(page, code) {
  await search(page).fill(code)
  await search(page).press('Enter')
}

async function signInByHand(page) {
  await page.locator('.login-box').waitFor()
  await loginInput(page, '请输入用户账号').fill('demo')
  await loginInput(page, '请输入用户密码').fill('secret')
  await loginInput(page, '请输入验证码').fill('1234')
  await page.getByRole('button', { name: '安全登录' }).click()
  await page.locator('.goods-card').first().waitFor()
}

async function openPos(page) {
  await page.locator('.pos').waitFor()
  await page.locator('.goods-card').first().waitFor()
}

async function ringUpAndSettle(page) {
  await scan(page, '6901')
  await rows(page).first().waitFor()
  await page.keyboard.press('F5')
  await settle(page).locator('.tender__input').waitFor()
}

async function payCash(page) {
  await page.keyboard.press('F5')
  await box(page).filter({ hasText: '收款' }).locator('button', { hasText: '确定' }).click()
}

// the print companion is not running: a job that got its data ends in the notice
async function printAgain(page) {
  await settle(page).getByText('收银完成').waitFor()
  await page.keyboard.press('F8')
  await page.locator('.print-notice').waitFor()
}

async function scanPay(page) {
  await settle(page).locator('.el-tabs__item', { hasText: '微信' }).click()
  await page.keyboard.press('F5')
  const code = page.getByPlaceholder('请扫描客户收款码')
  await code.waitFor()
  await code.fill('134567890123456789')
  await code.press('Enter')
}

async function openProfile(page) {
  await page.locator('.console-item[data-name="set"]').click()
  await page.locator('.set-card', { hasText: '用户资料' }).click()
}
const profile = (page) => page.locator('.vnode')
const openPosAndSettle = async (page) => {
  await openPos(page)
  await ringUpAndSettle(page)
}

// Each screen: `path` the endpoint answered badly; `start` where the page
// opens (the token is seeded unless `token` is false); `act` makes the
// request as a cashier would (nothing when opening the screen makes it);
// `stays` checks the screen after the bad reply; `next` gives the good reply
// and checks that the next action works. `wrong` lists the wrong `info`
// types the endpoint's callers must not be handed.
const SCREENS = [
  {
    path: 'login/captcha',
    start: '/',
    token: false,
    wrong: ['null', 'text', 'list', 'record'],
    next: async (page) => {
      await page.locator('.login-captcha').click()
      await page.waitForFunction(() => document.querySelector('.login-captcha')?.src.startsWith('data:image/svg+xml;base64'))
      await signInByHand(page)
    }
  },
  {
    path: 'login/base',
    start: '/',
    token: false,
    wrong: ['null', 'text', 'list', 'record'],
    next: signInByHand
  },
  {
    path: 'login/verify',
    start: '/',
    wrong: [],
    // no automatic sign-in; the form is there
    stays: async (page) => assert.match(page.url(), /\/(#\/)?$/),
    next: signInByHand
  },
  {
    path: 'login/check',
    start: '/',
    token: false,
    wrong: ['null', 'list', 'record'],
    act: async (page) => {
      await page.locator('.login-box').waitFor()
      await loginInput(page, '请输入用户账号').fill('demo')
      await loginInput(page, '请输入用户密码').fill('secret')
      await loginInput(page, '请输入验证码').fill('1234')
      await page.getByRole('button', { name: '安全登录' }).click()
    },
    stays: async (page) => {
      await page.waitForFunction(() => !document.querySelector('.login-box .is-loading'))
      assert.equal(await loginInput(page, '请输入用户账号').inputValue(), 'demo')
    },
    next: async (page) => {
      await page.getByRole('button', { name: '安全登录' }).click()
      await page.locator('.goods-card').first().waitFor()
    }
  },
  {
    path: 'service/base',
    start: '/#/console',
    wrong: ['null', 'text', 'list', 'record'],
    // only 退出 is left: it leads back to the sign-in, which works
    next: async (page) => {
      await page.locator('.console-item[data-name="logout"]').click()
      await box(page).locator('button', { hasText: '退出' }).click()
      await signInByHand(page)
    }
  },
  {
    path: 'service/goodsList',
    start: '/#/pos',
    wrong: ['null', 'text', 'list', 'record'],
    stays: async (page) => page.locator('.pos').waitFor(),
    next: async (page) => {
      await page.locator('.pos-goods__tabs .el-tabs__item', { hasText: '饮料' }).click()
      await page.locator('.goods-card').first().waitFor()
    }
  },
  {
    path: 'service/goodsScan',
    start: '/#/pos',
    ready: openPos,
    wrong: ['null', 'text', 'list', 'record'],
    act: (page) => scan(page, '6901'),
    stays: async (page) => assert.equal(await rows(page).count(), 0),
    next: async (page) => {
      await scan(page, '6902')
      await rows(page).first().waitFor()
      assert.equal(await search(page).inputValue(), '')
    }
  },
  {
    path: 'service/price',
    start: '/#/pos',
    ready: openPos,
    wrong: ['null', 'text', 'list'],
    act: (page) => scan(page, '6901'),
    // the row keeps its own price
    stays: async (page) => page.locator('.row-card__tpt', { hasText: '￥11.3' }).waitFor(),
    next: async (page) => {
      await scan(page, '6902')
      await page.waitForFunction(() => document.querySelectorAll('.row-card').length === 2)
    }
  },
  {
    path: 'customer/record',
    start: '/#/pos',
    ready: openPos,
    wrong: ['null', 'text', 'list', 'record'],
    act: async (page) => {
      await page.keyboard.press('F4')
      const input = page.getByPlaceholder('客户名称/编号/手机号')
      await input.waitFor()
      await input.fill('张三')
      await input.press('Enter')
    },
    stays: async (page) => page.getByPlaceholder('客户名称/编号/手机号').waitFor(),
    next: async (page) => {
      await page.getByRole('button', { name: '查询客户' }).click()
      await page.getByPlaceholder('客户名称/编号/手机号').waitFor({ state: 'detached' })
      await page.locator('.pos-customer', { hasText: '张三' }).waitFor()
    }
  },
  {
    path: 'person/record',
    start: '/#/pos',
    ready: openPos,
    wrong: ['null', 'text', 'list', 'record'],
    act: ringUpAndSettle,
    next: async (page) => {
      await payCash(page)
      await settle(page).getByText('收银完成').waitFor()
    }
  },
  {
    path: 'retail/save',
    start: '/#/pos',
    ready: async (page) => {
      await openPos(page)
      await ringUpAndSettle(page)
    },
    wrong: ['null', 'list', 'record'],
    act: payCash,
    stays: async (page) => assert.equal(await settle(page).getByText('收银完成').count(), 0),
    // a save without any answer may have been saved: F5 asks before saving again
    next: async (page, { answered }) => {
      await page.waitForFunction(() => !document.querySelector('.el-message-box'))
      await page.keyboard.press('F5')
      if (!answered) {
        const question = box(page).filter({ hasText: '没有收到服务器的答复，单据可能已经保存' })
        await question.locator('button', { hasText: '再次保存' }).click()
      }
      await settle(page).getByText('收银完成').waitFor()
    }
  },
  {
    path: 'retail/examine',
    start: '/#/pos',
    ready: async (page) => {
      await openPos(page)
      await ringUpAndSettle(page)
    },
    wrong: [],
    act: payCash,
    // saved but not examined: closing starts the next sale
    next: async (page) => {
      await page.keyboard.press('Escape')
      await settle(page).waitFor({ state: 'detached' })
      assert.equal(await rows(page).count(), 0)
      await scan(page, '6902')
      await rows(page).first().waitFor()
    }
  },
  {
    path: 'sheet/record',
    start: '/#/pos',
    ready: openPosAndSettle,
    wrong: ['null', 'text', 'record'],
    // the sale completes and prints by itself; F8 prints again
    act: payCash,
    next: printAgain
  },
  {
    path: 'retail/detail',
    start: '/#/pos',
    ready: openPosAndSettle,
    wrong: [],
    act: payCash,
    next: printAgain
  },
  {
    path: 'wechat/pay',
    start: '/#/pos',
    ready: openPosAndSettle,
    wrong: ['null', 'list', 'record'],
    act: scanPay,
    // whether the code was charged is unknown: closing asks first
    next: async (page) => {
      await page.locator('.scan-pay').getByRole('button', { name: '取消' }).click()
      await box(page).filter({ hasText: '支付未成功，确定关闭吗？' }).locator('button', { hasText: '确定' }).click()
      await page.getByPlaceholder('请扫描客户收款码').waitFor({ state: 'hidden' })
      await scanPay(page)
      await settle(page).getByText('收银完成').waitFor()
    }
  },
  {
    path: 'wechat/query',
    start: '/#/pos',
    ready: openPosAndSettle,
    wrong: ['null', 'text', 'list', 'record'],
    act: scanPay,
    // the payment may still go through: the next poll finds it paid
    next: async (page) => settle(page).getByText('收银完成').waitFor()
  },
  {
    path: 'user/save',
    start: '/#/console',
    ready: async (page) => {
      await page.locator('.console-item[data-name="set"]').waitFor()
      await openProfile(page)
      await page.waitForFunction(() => document.querySelector('.vnode input[placeholder="请输入用户账号"]')?.value === 'demo')
    },
    wrong: [],
    act: (page) => profile(page).getByRole('button', { name: '保存' }).click(),
    stays: async (page) => {
      await page.waitForFunction(() => !document.querySelector('.vnode .el-dialog__footer .is-loading'))
      assert.equal(await profile(page).getByPlaceholder('请输入用户账号').inputValue(), 'demo')
    },
    next: async (page) => {
      await profile(page).getByRole('button', { name: '保存' }).click()
      await page.locator('.el-message', { hasText: '保存成功' }).waitFor()
      await profile(page).waitFor({ state: 'detached' })
    }
  },
  {
    path: 'user/info',
    start: '/#/console',
    ready: async (page) => page.locator('.console-item[data-name="set"]').waitFor(),
    wrong: ['null', 'text', 'list'],
    act: openProfile,
    next: async (page) => {
      await profile(page).getByRole('button', { name: '取消' }).click()
      await profile(page).waitFor({ state: 'detached' })
      await openProfile(page)
      await page.waitForFunction(() => document.querySelector('.vnode input[placeholder="请输入用户账号"]')?.value === 'demo')
    }
  }
]

for (const screen of SCREENS) {
  const cases = [
    ...TRANSPORT,
    ...screen.wrong.map((kind) => [`info that is a ${kind}`, () => ok(WRONG_INFO[kind]), BAD_REPLY])
  ]
  for (const [label, bad, text] of cases) {
    test(`${screen.path}: ${label}`, async () => {
      let answer = screen.act ? api[screen.path] : bad
      const page = await h.open({
        path: null,
        token: screen.token === false ? undefined : TOKEN,
        api: { ...api, [screen.path]: (call) => answer(call) }
      })
      // anything the page logs as an error counts, except the browser's own
      // lines about a failed load or the absent print companion's socket
      page.on('console', (msg) => {
        if (msg.type() === 'error' && !/^(Failed to load resource|WebSocket connection to )/.test(msg.text())) page.problems.push(`console: ${msg.text()}`)
      })
      try {
        await page.goto(h.origin + screen.start)
        if (screen.ready) await screen.ready(page)
        // without an action the bad reply answers from the first call, which
        // may already have gone out while the page loaded
        const before = screen.act ? page.api.calls(screen.path).length : 0
        answer = bad
        if (screen.act) await screen.act(page)
        await waitCall(page, screen.path, before)
        if (text) {
          await page.locator('.el-message', { hasText: text }).first().waitFor()
        } else {
          // no answer: no message of its own (the console's strip tells);
          // another request answered meanwhile brings the strip's one
          // "back again" message; give the page the time to take the failure
          await page.waitForTimeout(SLOW + 300)
          assert.deepEqual((await page.messages()).filter((m) => m !== BACK), [])
        }
        if (screen.stays) await screen.stays(page)
        answer = api[screen.path]
        await screen.next(page, { answered: text !== null })
      } finally {
        await h.close(page)
      }
    })
  }
}

async function waitCall(page, path, before) {
  for (let i = 0; i < 200 && page.api.calls(path).length <= before; i++) await page.waitForTimeout(25)
  assert.ok(page.api.calls(path).length > before, `${path} was requested`)
}
