// One image viewer for the whole cashier screen instead of one per card,
// which keeps a page of 300 goods cheap to render.
import { ref } from 'vue'

export const previewUrl = ref('')

export function showPreview(url) {
  if (url) previewUrl.value = url
}

export function hidePreview() {
  previewUrl.value = ''
}
