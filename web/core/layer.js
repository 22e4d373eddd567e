// One full-window loading overlay shared by every request that asks for it:
// it opens with the first show and closes with the last hide.
import { ElLoading } from 'element-plus/es/components/loading/index.mjs'
import 'element-plus/es/components/loading/style/css'

export function createLayer(open = () => ElLoading.service({ fullscreen: true, text: '加载中...' })) {
  const layer = {
    loading: null,
    count: 0,
    show() {
      if (layer.count === 0) layer.loading = open()
      layer.count += 1
    },
    hide() {
      layer.count -= 1
      if (layer.count <= 0) {
        layer.count = 0
        layer.loading?.close()
        layer.loading = null
      }
    }
  }
  return layer
}
