// Amounts on screen in their shortest decimal form: 12.5, not 12.50.
import { numeral } from './calc.js'

export function plain(value) {
  if (value === '' || value === null || value === undefined) return '0'
  const number = Number(value)
  if (!Number.isFinite(number)) return String(value)
  const text = numeral(number)
  return text[0] === '(' ? text.slice(1, -1) : text
}

export const yuan = (value) => '￥' + plain(value)

// Row positions have at least two digits: 01, 02, … 10, … 100.
export const position = (index) => String(index + 1).padStart(2, '0')
