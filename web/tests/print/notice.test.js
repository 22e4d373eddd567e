// The connect-failure notice: five lines, links that open only what they should.
import { describe, it, expect, vi, afterEach } from 'vitest'
import { render } from 'vue'
import { noticeContent, showNotice, LAUNCH_ADDRESS } from '@/print/notice.js'

function show(base) {
  const open = vi.fn()
  const launch = vi.fn()
  const root = document.createElement('div')
  document.body.appendChild(root)
  render(noticeContent({ base }, { open, launch }), root)
  const link = (text) => [...root.querySelectorAll('a')].find((a) => a.textContent === text)
  return { root, open, launch, link }
}

afterEach(() => { document.body.innerHTML = '' })

describe('connect-failure notice', () => {
  it('reads as five lines', () => {
    const { root } = show({ report: 'https://dl.example/p.exe', contact: 'https://help.example' })
    expect([...root.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      '连接Vantrel失败，应用可能未安装或未启动',
      '1.点击下载并安装应用',
      '2.运行应用并开启服务',
      '3.应用未设置为服务模式',
      '4.联系在线客服获取帮助'
    ])
    for (const a of root.querySelectorAll('a')) expect(a.style.textDecoration).toBe('none')
  })

  it.each([
    ['https://dl.example/p.exe', 'http://help.example/chat', true, true],
    ['javascript:alert(1)', 'file:///etc/passwd', false, false],
    ['', undefined, false, false],
    ['<img src=x onerror=alert(1)>', 'HTTPS://help.example', false, true]
  ])('download %o, support %o', (report, contact, downloadLive, supportLive) => {
    const { root, open, link } = show({ report, contact })
    link('点击下载').click()
    link('在线客服').click()
    const expected = [...(downloadLive ? [[report]] : []), ...(supportLive ? [[contact]] : [])]
    expect(open.mock.calls).toEqual(expected)
    expect(link('点击下载').getAttribute('aria-disabled')).toBe(downloadLive ? null : 'true')
    expect(link('在线客服').getAttribute('aria-disabled')).toBe(supportLive ? null : 'true')
    expect(root.querySelector('img')).toBe(null)
  })

  it('运行应用 asks for the companion start address only', () => {
    const { open, launch, link } = show({})
    link('运行应用').click()
    expect(launch).toHaveBeenCalledWith(LAUNCH_ADDRESS)
    expect(LAUNCH_ADDRESS).toBe('Vantrel://run')
    expect(open).not.toHaveBeenCalled()
  })

  it('opens as a draggable box titled 提示 with one button', async () => {
    showNotice({ base: {} })
    // the box's code arrives on first use: give its import time on a loaded machine
    await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBe(null), { timeout: 10000 })
    const box = document.querySelector('.el-message-box')
    expect(box.querySelector('.el-message-box__title').textContent).toBe('提示')
    expect(box.classList.contains('is-draggable')).toBe(true)
    expect([...box.querySelectorAll('.el-message-box__btns button')].map((b) => b.textContent.trim())).toEqual(['确定'])
    expect(box.textContent).toContain('3.应用未设置为服务模式')
  })
})
