import { describe, it, expect, vi } from 'vitest'
import { createLayer } from '@/core/layer.js'

describe('LoadingLayer', () => {
  function fixture() {
    const overlays = []
    const open = vi.fn(() => {
      const overlay = { close: vi.fn() }
      overlays.push(overlay)
      return overlay
    })
    return { layer: createLayer(open), open, overlays }
  }

  it('overlapping users share one overlay that closes with the last hide', () => {
    const { layer, open, overlays } = fixture()
    layer.show()
    layer.show()
    expect(open).toHaveBeenCalledTimes(1)
    layer.hide()
    expect(overlays[0].close).not.toHaveBeenCalled()
    expect(layer.count).toBe(1)
    layer.hide()
    expect(overlays[0].close).toHaveBeenCalledTimes(1)
    expect(layer.count).toBe(0)
    expect(layer.loading).toBe(null)
  })

  it('opens a new overlay after the previous one closed', () => {
    const { layer, open, overlays } = fixture()
    layer.show()
    layer.hide()
    layer.show()
    expect(open).toHaveBeenCalledTimes(2)
    expect(layer.loading).toBe(overlays[1])
  })

  it('the real overlay shows the loading text', async () => {
    const layer = createLayer()
    layer.show()
    await new Promise((r) => setTimeout(r, 0))
    expect(document.body.textContent).toContain('加载中...')
    layer.hide()
  })
})
