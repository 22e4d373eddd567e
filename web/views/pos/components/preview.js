// One image viewer for the whole cashier screen instead of one per card,
// which keeps a page of 300 goods cheap to render. Pictures that failed to
// load are remembered by address, so cards need no state of their own.
import { reactive, ref } from 'vue'

export const previewUrl = ref('')
export const failedPictures = reactive(new Set())

export function showPreview(url) {
  if (url) previewUrl.value = url
}

export function hidePreview() {
  previewUrl.value = ''
}

// Stands in for a missing picture: the first character of the name.
export const initial = (name) => Array.from(name || '')[0] || ''
