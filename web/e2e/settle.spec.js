// Settlement dialog in headless Chromium against a mocked back-office: a
// cashier pays by keys and clicks; the test only reads what the screen shows
// and what reached the back-office.
import { test, before, after, beforeEach, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { ok, refuse } from './harness.js'
import { startPos, posBase } from './pos-support.js'

let pos
let page
// what the back-office answers to retail/examine in the current test
let examine

const base = () => {
  const info = posBase()
  info.sys.pay = { cash: { state: true, account: 1 }, bank: { state: true, account: 2 } }
  return ok(info)
}

before(async () => {
  pos = await startPos()
})
after(async () => {
  await pos?.stop()
})
beforeEach(async () => {
  examine = () => ok(null)
  page = await pos.open({
    api: {
      'service/base': base,
      'person/record': () => ok({ data: [{ id: 1, name: '导购甲' }], total: 1 }),
      'retail/save': () => ok(501),
      'retail/examine': () => examine()
    }
  })
})
afterEach(async () => {
  if (page) await pos.close(page)
  page = null
})

const dialog = () => page.locator('#settle')
const tender = () => dialog().locator('.tender__input input')
const key = (name) => dialog().locator(`.tender__key[data-key="${name}"]`)
const box = () => page.locator('.el-message-box')

async function ringUpAndOpen() {
  await page.locator('.pos-goods__search input.el-input__inner').fill('6901')
  await page.locator('.pos-goods__search input.el-input__inner').press('Enter')
  await page.locator('.row-card').first().waitFor()
  await page.keyboard.press('F5')
  await dialog().locator('.tender__input').waitFor()
}

test('F5, cash with change, completion and ESC完成 start an empty sale', async () => {
  await ringUpAndOpen()
  // the tendered amount is preset to what is due and has the focus
  await page.waitForFunction(() => document.activeElement?.closest('.tender__input') !== null)
  assert.equal(await tender().inputValue(), '11.3')
  assert.match(await dialog().locator('.tender__due').innerText(), /应收金额：11\.3\s+找零金额：0/)
  assert.deepEqual(await dialog().locator('.el-tabs__item').allInnerTexts(), ['1 现金', '2 网银'])

  await key('clear').click()
  await key('2').click()
  await page.keyboard.type('0')
  await dialog().locator('.tender__change', { hasText: '8.7' }).waitFor()
  await page.keyboard.press('F5')
  await box().waitFor()
  assert.equal(await box().locator('.el-message-box__message').innerText(), '收款 20 元，找零 8.7 元。')
  // a second F5 while the box is open asks nothing more
  await page.keyboard.press('F5')
  assert.equal(await box().count(), 1)
  await box().locator('button', { hasText: '确定' }).click()

  await dialog().getByText('收银完成').waitFor()
  const saves = page.api.calls('retail/save')
  assert.equal(saves.length, 1)
  const { form, info, cost } = saves[0].body
  assert.deepEqual(form.accounts, [{ type: 'cash', money: 11.3, number: '', account: 1 }])
  assert.deepEqual([form.money, form.actual, form.user, form.frame, form.person], [11.3, 11.3, 1, 1, 1])
  assert.deepEqual([info.length, cost], [1, []])
  assert.deepEqual(page.api.calls('retail/examine').map((c) => c.body), [{ id: [501] }])

  // F5 on a saved sale sends nothing
  await page.keyboard.press('F5')
  await dialog().getByRole('button', { name: 'ESC完成' }).click()
  await dialog().waitFor({ state: 'detached' })
  assert.equal(await page.locator('.row-card').count(), 0)
  assert.equal(page.api.calls('retail/save').length, 1)
})

test('a refused examination: 取消 keeps the saved form, ESC then drops the sale', async () => {
  examine = () => refuse('商品[矿泉水]在[总仓]库存不足，当前库存0', 'warning')
  await ringUpAndOpen()
  await page.keyboard.press('F5')
  await box().locator('button', { hasText: '确定' }).click()
  const refused = box().filter({ hasText: '库存不足' })
  await refused.waitFor()
  await refused.locator('button', { hasText: '取消' }).click()
  await refused.waitFor({ state: 'detached' })
  assert.equal(await dialog().getByText('收银完成').count(), 0)
  // saved: F5 neither asks nor saves again
  await page.keyboard.press('F5')
  await page.waitForTimeout(200)
  assert.equal(await box().count(), 0)
  assert.equal(page.api.calls('retail/save').length, 1)
  await page.keyboard.press('Escape')
  await dialog().waitFor({ state: 'detached' })
  assert.equal(await page.locator('.row-card').count(), 0)
})

test('a refused examination: 继续 shows the completion view', async () => {
  examine = () => refuse('商品[矿泉水]在[总仓]库存不足，当前库存0', 'warning')
  await ringUpAndOpen()
  await page.keyboard.press('F5')
  await box().locator('button', { hasText: '确定' }).click()
  await box().filter({ hasText: '库存不足' }).locator('button', { hasText: '继续' }).click()
  await dialog().getByText('收银完成').waitFor()
  await page.keyboard.press('Escape')
  await dialog().waitFor({ state: 'detached' })
  assert.equal(await page.locator('.row-card').count(), 0)
})

test('edits reach the sale; a partial payment locks them and closing asks before the sale is dropped', async () => {
  await ringUpAndOpen()
  const discount = dialog().getByPlaceholder('优惠金额')
  await discount.fill('1.3')
  await discount.press('Enter')
  await dialog().locator('.tender__due', { hasText: '应收金额：10' }).waitFor()
  assert.equal(await tender().inputValue(), '10')
  // closed unpaid: the sale keeps the discount for the next opening
  await page.keyboard.press('Escape')
  await dialog().waitFor({ state: 'detached' })
  await page.keyboard.press('F5')
  await dialog().locator('.tender__due', { hasText: '应收金额：10' }).waitFor()
  assert.equal(await dialog().getByPlaceholder('实际金额').inputValue(), '10')

  await tender().press('Control+A')
  await page.keyboard.type('4')
  await page.keyboard.press('F5')
  await box().locator('button', { hasText: '确定' }).click()
  await dialog().locator('.tender__due', { hasText: '应收金额：6' }).waitFor()
  assert.equal(await tender().inputValue(), '6')
  for (const label of ['优惠金额', '客承费用', '实际金额', '单据积分']) {
    assert.equal(await dialog().getByPlaceholder(label).isDisabled(), true, label)
  }
  assert.equal(page.api.calls('retail/save').length, 0)

  await page.keyboard.press('Escape')
  const voiding = box().filter({ hasText: '存在收款情况，关闭后该单据将作废，确定关闭吗？' })
  await voiding.waitFor()
  await voiding.locator('button', { hasText: '取消' }).click()
  await voiding.waitFor({ state: 'detached' })
  assert.equal(await dialog().count(), 1)
  await page.keyboard.press('Escape')
  await voiding.locator('button', { hasText: '确定' }).click()
  await dialog().waitFor({ state: 'detached' })
  assert.equal(await page.locator('.row-card').count(), 0)
})
