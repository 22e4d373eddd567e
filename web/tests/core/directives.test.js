import { describe, it, expect, afterEach } from 'vitest'
import { mount } from '@vue/test-utils'
import { h, withDirectives, nextTick } from 'vue'
import { pagination, formColumn } from '@/core/directives.js'

function bodyWidth(width) {
  Object.defineProperty(document.body, 'clientWidth', { configurable: true, get: () => width })
  window.dispatchEvent(new Event('resize'))
}

describe('layout directives', () => {
  afterEach(() => { delete document.body.clientWidth })

  it('pagination hides page numbers and sizes at 768 px or less', async () => {
    bodyWidth(1024)
    const wrapper = mount({
      render: () => withDirectives(h('div', [h('ul', { class: 'el-pager' }), h('span', { class: 'el-pagination__sizes' }), h('span', { class: 'el-pagination__total' })]), [[pagination]])
    })
    const shown = () => ['.el-pager', '.el-pagination__sizes', '.el-pagination__total'].map((s) => wrapper.find(s).element.style.display !== 'none')
    expect(shown()).toEqual([true, true, true])
    bodyWidth(768)
    await nextTick()
    expect(shown()).toEqual([false, false, true])
    bodyWidth(769)
    expect(shown()).toEqual([true, true, true])
    wrapper.unmount()
  })

  it('form-column sets the column count and the inline classes when wide', () => {
    bodyWidth(1200)
    const wrapper = mount({
      render: () => withDirectives(h('form', { class: 'el-form', style: 'color: red' }), [[formColumn, 3]])
    })
    const el = wrapper.element
    expect(el.getAttribute('style')).toBe('--form-column: 3;')
    expect([...el.classList]).toEqual(['el-form', 'form-column', 'el-form--inline'])
    bodyWidth(700)
    expect([...el.classList]).toEqual(['el-form'])
    wrapper.unmount()
    bodyWidth(1200)
    expect([...el.classList]).toEqual(['el-form'])
  })
})
