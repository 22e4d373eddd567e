// A row of the sale: what each part of the card asks the screen to do, and
// the count buttons of a serial-tracked row, which do nothing.
import { describe, it, expect } from 'vitest'
import { mount } from '@vue/test-utils'
import RowCard from '@/views/pos/components/RowCard.vue'

const row = (fields = {}) => ({ uuid: 'r1', name: '矿泉水', spec: '550ml', img: '', tpt: '11.3', nums: 2, serialType: false, ...fields })
const card = (fields) => mount(RowCard, { props: { row: row(fields), index: 0 } })
const [lower, raise] = [0, 1]
const asked = (wrapper) => Object.keys(wrapper.emitted()).filter((name) => ['open', 'remove', 'raise', 'lower'].includes(name))

describe('row card', () => {
  it.each([
    ['the card', 'open', (w) => w.find('.row-card')],
    ['the bin', 'remove', (w) => w.find('.row-card__bin')],
    ['the minus button', 'lower', (w) => w.findAll('button')[lower]],
    ['the plus button', 'raise', (w) => w.findAll('button')[raise]]
  ])('a click on %s asks to %s, and nothing else', async (_, event, part) => {
    const wrapper = card()
    await part(wrapper).trigger('click')
    expect(asked(wrapper)).toEqual([event])
    expect(wrapper.emitted(event)[0][0].uuid).toBe('r1')
  })

  it('shows position, name, specification, amount and count', () => {
    const text = card().text()
    for (const part of ['01', '矿泉水', '550ml', '￥11.3', '2']) expect(text).toContain(part)
  })

  it.each([
    ['a plain row', false, false],
    ['a serial-tracked row', 1, true]
  ])('%s: count buttons disabled %s', async (_, serialType, disabled) => {
    const wrapper = card({ serialType })
    for (const button of wrapper.findAll('button')) {
      expect(button.element.disabled).toBe(disabled)
      expect(button.classes('is-disabled')).toBe(disabled)
      await button.trigger('click')
    }
    expect(asked(wrapper)).toEqual(disabled ? [] : ['lower', 'raise'])
  })
})
