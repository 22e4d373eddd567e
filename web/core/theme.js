// Theme on the document element: "dark" is only ever added here (the theme
// settings take it away), the colour scheme goes to the attribute "theme".
export function applyTheme(theme) {
  const root = document.documentElement
  if (theme?.dark) root.classList.add('dark')
  root.setAttribute('theme', theme?.style ?? 'blue')
}
