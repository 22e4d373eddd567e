// Theme on the document element: the class "dark" and the attribute "theme"
// (the colour scheme, style/theme.css holds the palettes).
export const STYLES = [
  { value: 'blue', label: '蓝色' },
  { value: 'green', label: '绿色' },
  { value: 'orange', label: '橙色' },
  { value: 'pink', label: '粉色' },
  { value: 'grey', label: '灰色' },
  { value: 'brown', label: '棕色' }
]

// Screens that open apply the stored choice; they only ever add "dark",
// taking it away is the theme dialog's (setDark).
export function applyTheme(theme) {
  const root = document.documentElement
  if (theme?.dark) root.classList.add('dark')
  root.setAttribute('theme', theme?.style ?? 'blue')
}

export function setDark(on) {
  document.documentElement.classList.toggle('dark', Boolean(on))
}

export function setStyle(style) {
  document.documentElement.setAttribute('theme', style)
}
