// Cashier screen in headless Chromium against a mocked back-office.
import { test, before, after, beforeEach, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { startPos, goods, posApi, catalogue } from './pos-support.js'

let pos
let page

before(async () => {
  pos = await startPos()
})
after(async () => {
  await pos?.stop()
})
beforeEach(async () => {
  page = await pos.open()
})
afterEach(async () => {
  if (page) await pos.close(page)
  page = null
})

const rows = () => page.locator('.row-card')
const search = () => page.locator('.pos-goods__search input.el-input__inner')
const messages = () => page.locator('.el-message').allInnerTexts()

async function scan(code) {
  await search().fill(code)
  await search().press('Enter')
}

async function waitMessage(text) {
  await page.locator('.el-message', { hasText: text }).first().waitFor()
}

test('scanning adds a row and a second scan counts it up', async () => {
  await scan('6901')
  await rows().first().waitFor()
  assert.equal(await rows().count(), 1)
  assert.equal(await rows().first().locator('.row-card__badge').textContent(), '01')
  assert.equal(await rows().first().locator('.row-card__tpt').textContent(), '￥11.3')
  assert.equal(await search().inputValue(), '')
  await scan('6901')
  await page.locator('.row-card__count', { hasText: '2' }).waitFor()
  assert.equal(await rows().count(), 1)
  assert.match(await page.locator('.pos-sale__summary').innerText(), /计项：1\s+总计：22.6/)
  const before = page.queries('service/goodsScan').length
  await search().press('Enter')
  await page.waitForTimeout(100)
  assert.equal(page.queries('service/goodsScan').length, before, 'empty scan sends nothing')
  await scan('REPEAT')
  await waitMessage('序列号已存在')
  await scan('nothing')
  await waitMessage('商品不存在')
  assert.equal(await search().inputValue(), 'nothing')
})

test('a reply arriving while the next code is typed leaves that code in the box', async () => {
  page.api.set('service/goodsScan', () => ({ status: 200, delay: 400, body: { state: 'success', message: '', info: { goods: goods(), price: {}, type: 'default' } } }))
  await scan('6901')
  await search().fill('69')
  await rows().first().waitFor()
  assert.equal(await search().inputValue(), '69')
  assert.equal(page.queries('service/goodsScan').length, 1)
})

test('a refused code stays in the box selected: the scanner\'s next code replaces it, an arrow key edits it', async () => {
  await search().click()
  await page.keyboard.type('nothing', { delay: 5 })
  await page.keyboard.press('Enter')
  await waitMessage('商品不存在')
  await page.waitForFunction(() => {
    const box = document.querySelector('.pos-goods__search input.el-input__inner')
    return box.value === 'nothing' && document.activeElement === box && box.selectionStart === 0 && box.selectionEnd === 7
  })
  await page.keyboard.type('6901', { delay: 5 })
  await page.keyboard.press('Enter')
  await rows().first().waitFor()
  assert.deepEqual(page.queries('service/goodsScan').map((q) => q.get('value')), ['nothing', '6901'])
  assert.equal(await search().inputValue(), '')
  // refused again: the cashier moves into the code and corrects it
  await page.keyboard.type('69O2', { delay: 5 })
  await page.keyboard.press('Enter')
  await page.waitForFunction(() => document.querySelector('.pos-goods__search input.el-input__inner').value === '69O2')
  await page.keyboard.press('End')
  await page.keyboard.press('ArrowLeft')
  await page.keyboard.press('Backspace')
  await page.keyboard.type('0')
  assert.equal(await search().inputValue(), '6902')
})

test('a scanner typing 5 ms a key sends each code alone while earlier ones wait for the server', async () => {
  const answer = posApi(catalogue())['service/goodsScan']
  page.api.set('service/goodsScan', (call) => ({ status: 200, delay: 300, body: answer(call) }))
  const codes = ['6901', '6902', 'C10']
  await search().click()
  for (const code of codes) {
    await page.keyboard.type(code, { delay: 5 })
    await page.keyboard.press('Enter')
    await page.waitForTimeout(100)
  }
  await page.waitForFunction(() => document.querySelectorAll('.row-card').length === 3)
  assert.deepEqual(page.queries('service/goodsScan').map((q) => q.get('value')), codes)
  assert.equal(await search().inputValue(), '')
  assert.deepEqual(await messages(), [])
})

// Against a real server: Chromium's HTTP cache lets one request per address
// through at a time, which routed answers would not show.
test('three scans of one code into a slow back-office are three pending lines at once and one row of 3', async () => {
  await pos.close(page)
  page = await pos.open({ served: true })
  const answer = posApi(catalogue())['service/goodsScan']
  page.api.set('service/goodsScan', (call) => ({ status: 200, delay: 3000, body: answer(call) }))
  const start = Date.now()
  for (let i = 0; i < 3; i++) await scan('6901')
  await page.waitForFunction(() => document.querySelectorAll('.pos-pending').length === 3, null, { timeout: 1000 })
  await page.locator('.row-card__count', { hasText: '3' }).waitFor({ timeout: 4000 - (Date.now() - start) })
  assert.equal(await rows().count(), 1)
  assert.equal(await page.locator('.pos-pending').count(), 0)
  const sent = page.api.calls('service/goodsScan')
  assert.deepEqual(sent.map((call) => call.params.value), ['6901', '6901', '6901'])
  assert.ok(sent[2].at - sent[0].at < 1000, `the third scan reached the server ${sent[2].at - sent[0].at} ms after the first`)
})

test('Enter searches as it goes down, once however long it is held', async () => {
  await page.locator('.goods-card').first().waitFor()
  await search().fill('6901')
  await page.keyboard.down('Enter')
  await rows().first().waitFor()
  await page.keyboard.up('Enter')
  await page.keyboard.press('F2')
  await page.waitForFunction(() => document.querySelector('.pos-goods__search input.el-input__inner').placeholder === '商品名称/编号/条码')
  const before = page.queries('service/goodsList').length
  await search().fill('水')
  for (let i = 0; i < 4; i++) await page.keyboard.down('Enter') // the key held: repeats after the first
  await page.keyboard.up('Enter')
  await page.waitForFunction(() => document.querySelectorAll('.goods-card').length === 1)
  await page.waitForTimeout(200)
  assert.equal(page.queries('service/goodsList').length, before + 1)
})

test('F2 searches by name, F1 goes back to scanning; clicks add goods', async () => {
  await page.locator('.goods-card').first().waitFor()
  assert.equal(await search().getAttribute('placeholder'), '商品条码')
  await search().fill('abc')
  await page.keyboard.press('F2')
  await page.waitForFunction(() => document.querySelector('.pos-goods__search input.el-input__inner').placeholder === '商品名称/编号/条码')
  assert.equal(await search().inputValue(), '')
  assert.match(await page.locator('.pos-goods__search .el-select').innerText(), /F2综合/)
  await search().fill('水')
  await search().press('Enter')
  await page.waitForFunction(() => document.querySelectorAll('.goods-card').length === 1)
  const last = page.queries('service/goodsList').at(-1)
  assert.deepEqual([last.get('page'), last.getAll('fields[]')], ['1', ['水']])
  await page.locator('.goods-card').first().click()
  await rows().first().waitFor()
  await page.keyboard.press('F1')
  await page.waitForFunction(() => document.querySelector('.pos-goods__search input.el-input__inner').placeholder === '商品条码')
})

test('category tabs and the pager load the right page', async () => {
  await page.locator('.goods-card').first().waitFor()
  assert.equal(await page.locator('.goods-card').count(), 30)
  await page.locator('.el-pager li', { hasText: '2' }).click()
  await page.waitForFunction(() => document.querySelector('.goods-card__name').textContent === '商品31')
  await page.locator('.el-tabs__item', { hasText: '零食' }).click()
  await page.waitForFunction(() => document.querySelector('.goods-card__name').textContent === '零食1')
  const last = page.queries('service/goodsList').at(-1)
  assert.deepEqual([last.get('page'), last.get('categorys')], ['1', '2'])
})

test('F4 attaches a customer and detaches it again', async () => {
  await page.keyboard.press('F4')
  const dialog = page.locator('#customer')
  await dialog.waitFor()
  await dialog.locator('input').press('Enter')
  await waitMessage('请输入客户名称/编号/手机号')
  await dialog.locator('input').fill('张三')
  await dialog.locator('input').press('Enter')
  await page.locator('.pos-customer', { hasText: 'F4 张三' }).waitFor()
  await dialog.waitFor({ state: 'detached' })
  await page.keyboard.press('F4')
  await page.locator('.pos-customer', { hasText: 'F4 客户' }).waitFor()
  await page.waitForTimeout(200)
  assert.equal(await page.locator('#customer').count(), 0, 'detaching opens no dialog')
})

test('F9 holds, F10 offers 单据1 and 单据2 and takes the chosen one up', async () => {
  await page.keyboard.press('F9')
  await waitMessage('商品信息为空')
  await page.keyboard.press('F10')
  await waitMessage('无单据')
  await scan('6901')
  await rows().first().waitFor()
  await page.keyboard.press('F9')
  await waitMessage('挂起完成')
  await scan('6902')
  await rows().first().waitFor()
  await scan('6902')
  await page.locator('.row-card__count', { hasText: '2' }).waitFor()
  await page.keyboard.press('F9')
  await page.locator('.pos-sale__handle', { hasText: 'F10取单(2)' }).waitFor()
  assert.equal(await rows().count(), 0)
  await page.keyboard.press('F10')
  await waitMessage('请选择单据')
  const items = page.locator('.el-dropdown-menu__item:visible')
  await items.first().waitFor()
  assert.deepEqual(await items.allInnerTexts(), ['单据1', '单据2'])
  await items.nth(1).click()
  await waitMessage('取单完成')
  assert.equal(await rows().count(), 1)
  assert.equal(await rows().first().locator('.row-card__count').textContent(), '2')
  await page.keyboard.press('F10')
  await page.locator('.row-card__title', { hasText: '矿泉水' }).waitFor()
  assert.equal(await page.locator('.pos-sale__handle button', { hasText: 'F10取单' }).innerText(), 'F10取单')
})

test('F12 resets with a message', async () => {
  await scan('6901')
  await rows().first().waitFor()
  await page.keyboard.press('F12')
  await waitMessage('重置完成')
  assert.equal(await rows().count(), 0)
  await page.locator('.pos-sale__rows .el-empty', { hasText: '无数据' }).waitFor()
})

test('keys are inert while another module is shown and F5 never reloads', async () => {
  await page.evaluate(() => (window.__marker = 1))
  await scan('6901')
  await rows().first().waitFor()
  await page.locator('.console-item[data-name="set"]').click()
  await page.waitForFunction(() => location.hash === '#/set')
  for (const key of ['F12', 'F9', 'F5', 'F4']) await page.keyboard.press(key)
  await page.waitForTimeout(300)
  assert.equal(await page.evaluate(() => window.__marker), 1)
  assert.deepEqual(await messages(), [])
  assert.equal(await page.locator('#customer, #settle').count(), 0)
  await page.locator('.console-item[data-name="pos"]').click()
  await rows().first().waitFor()
  assert.equal(await rows().count(), 1, 'the sale survives a visit to another module')
})

test('the sale survives a visit to an embedded page', async () => {
  await scan('6901')
  await rows().first().waitFor()
  await page.locator('.console-item[data-name="retail"]').click()
  await page.waitForFunction(() => location.hash === '#/retail')
  await page.locator('.console-item[data-name="pos"]').click()
  await page.waitForFunction(() => location.hash === '#/pos')
  await rows().first().waitFor()
  assert.equal(await rows().count(), 1)
})

test('row editor: a quantity typed and saved reaches the row and the total', async () => {
  await scan('6901')
  await rows().first().locator('.row-card__spec').click()
  const dialog = page.locator('.el-dialog', { hasText: '商品详情' })
  await dialog.waitFor()
  const nums = dialog.locator('.el-form-item', { hasText: '数量' }).first().locator('input')
  await nums.fill('3')
  await nums.press('Tab')
  await page.locator('.el-overlay').last().click({ position: { x: 5, y: 5 } })
  await page.waitForTimeout(200)
  assert.equal(await dialog.isVisible(), true, 'a click on the mask does not close it')
  await dialog.locator('button', { hasText: '保存' }).click()
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await rows().first().locator('.row-card__count').textContent(), '3')
  assert.match(await page.locator('.pos-sale__summary').innerText(), /总计：33.9/)
  await rows().first().locator('.row-card__spec').click()
  await dialog.waitFor()
  await nums.fill('9')
  await nums.press('Tab')
  await dialog.locator('button', { hasText: '取消' }).click()
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await rows().first().locator('.row-card__count').textContent(), '3')
})

test('deleting a row asks first', async () => {
  await scan('6901')
  await rows().first().locator('.row-card__bin').click()
  const box = page.locator('.el-message-box', { hasText: '确定要删除吗？' })
  await box.waitFor()
  await box.locator('button', { hasText: '取消' }).click()
  await box.waitFor({ state: 'hidden' })
  assert.equal(await rows().count(), 1)
  await rows().first().locator('.row-card__bin').click()
  await box.waitFor()
  await box.locator('button', { hasText: '删除' }).click()
  await page.waitForFunction(() => !document.querySelector('.row-card'))
})

test('removing a row renumbers the rows after it, whose cards still follow their rows', async () => {
  for (const code of ['C4', 'C5', 'C6']) await scan(code)
  await page.waitForFunction(() => document.querySelectorAll('.row-card').length === 3)
  await rows().first().locator('.row-card__bin').click()
  await page.locator('.el-message-box button', { hasText: '删除' }).click()
  await page.waitForFunction(() => document.querySelectorAll('.row-card').length === 2)
  assert.deepEqual(await rows().locator('.row-card__badge').allTextContents(), ['01', '02'])
  assert.deepEqual(await rows().locator('.row-card__title').allTextContents(), ['商品5', '商品6'])
  assert.equal(await rows().nth(1).locator('.row-card__tpt').textContent(), '￥6.78')
  await rows().nth(1).locator('button').nth(1).click() // + on 商品6
  await page.locator('.row-card__count', { hasText: '2' }).waitFor()
  assert.deepEqual(await rows().locator('.row-card__count').allTextContents(), ['1', '2'])
  assert.equal(await rows().nth(1).locator('.row-card__tpt').textContent(), '￥13.56')
})

test('F5 runs the row check, opens 结算详情 once and Esc keeps an unpaid sale', async () => {
  await page.keyboard.press('F5')
  await waitMessage('商品数据不可为空')
  await scan('6901')
  await scan('NOWH')
  await page.locator('.row-card__badge', { hasText: '02' }).waitFor()
  await page.keyboard.press('F5')
  await waitMessage('表格第2行仓库未选择')
  await rows().nth(1).locator('.row-card__bin').click()
  await page.locator('.el-message-box button', { hasText: '删除' }).click()
  await page.waitForFunction(() => document.querySelectorAll('.row-card').length === 1)
  await page.evaluate(() => {
    window.__settle = 0
    window.__receipt = 0
  })
  await page.keyboard.press('F5')
  const dialog = page.locator('#settle')
  await dialog.waitFor()
  assert.match(await page.locator('.el-dialog__title').last().innerText(), /结算详情/)
  await page.keyboard.press('F5')
  await page.keyboard.press('F12')
  await page.waitForTimeout(200)
  assert.equal(await page.locator('#settle').count(), 1)
  assert.equal(await rows().count(), 1, 'F12 does nothing while settling')
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await rows().count(), 1)
})

test('a goods picture opens its preview only; a missing one shows the first character', async () => {
  const card = (name) => page.locator('.goods-card', { hasText: name })
  await card('商品4').locator('img.pos-picture').waitFor()
  await card('商品5').locator('.pos-picture--text', { hasText: '商' }).waitFor()
  await card('商品4').locator('img.pos-picture').click()
  await page.locator('.el-image-viewer__wrapper').waitFor()
  assert.equal(await rows().count(), 0, 'the picture click adds nothing')
  await page.keyboard.press('Escape')
  await page.locator('.el-image-viewer__wrapper').waitFor({ state: 'detached' })
  await card('商品4').locator('.goods-card__name').click()
  await rows().first().locator('img.pos-picture').waitFor()
})

test('row editor: choosing a unit sets the base quantity and that unit\'s price line', async () => {
  await scan('BOX')
  await rows().first().locator('.row-card__spec').click()
  const dialog = page.locator('.el-dialog', { hasText: '商品详情' })
  await dialog.waitFor()
  const item = (label) => dialog.locator('.el-form-item').filter({ has: page.locator('.el-form-item__label', { hasText: new RegExp(`^${label}$`) }) })
  await item('数量').locator('input').fill('2')
  await item('数量').locator('input').press('Tab')
  await item('计量单位').locator('.el-select').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '箱' }).click()
  await item('基本数量').getByText('24').waitFor()
  assert.equal(await item('单价').locator('input').inputValue(), '30')
  const lookups = page.queries('service/price')
  assert.equal(lookups.at(-1).get('cell'), '12')
  await dialog.locator('button', { hasText: '保存' }).click()
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await rows().first().locator('.row-card__tpt').textContent(), '￥60')
  await scan('BOX12')
  await page.locator('.row-card__count', { hasText: '3' }).waitFor()
  assert.equal(await rows().count(), 1, 'the box barcode counts up the edited row')
})

test('F4: what the cashier types once the lookup has opened goes into its box', async () => {
  await page.keyboard.press('F4')
  const dialog = page.locator('#customer')
  await dialog.waitFor()
  // let the opening animation run out before typing
  await page.waitForTimeout(600)
  await page.keyboard.type('张三')
  await page.keyboard.press('Enter')
  await page.locator('.pos-customer', { hasText: 'F4 张三' }).waitFor()
  await dialog.waitFor({ state: 'detached' })
})

test('customer lookup: nothing found stays open; 添加客户 goes to the customer module', async () => {
  await page.keyboard.press('F4')
  const dialog = page.locator('#customer')
  await dialog.waitFor()
  await dialog.locator('input').fill('李四')
  await dialog.locator('button', { hasText: '查询客户' }).click()
  await waitMessage('未查询到客户信息')
  assert.equal(await dialog.isVisible(), true)
  await dialog.locator('button', { hasText: '添加客户' }).click()
  await page.waitForFunction(() => location.hash === '#/customer')
  await dialog.waitFor({ state: 'detached' })
})
