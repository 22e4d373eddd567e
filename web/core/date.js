// Calendar service: local time, "YYYY-MM-DD", weeks begin on Sunday (dayjs'
// default locale; the zh-cn locale would move the week start to Monday).
// No screen uses it yet; the start-up installs it with the other global
// services (boot.js).
import dayjs from 'dayjs'

export const DATE = 'YYYY-MM-DD'

function today() {
  return dayjs().startOf('day')
}

function quarterStart(day) {
  return day.month(Math.floor(day.month() / 3) * 3).startOf('month')
}

// Weekday 0 is the Sunday on or before the day; weekday 1..7 run Monday to
// the following Sunday.
function weekRange(day) {
  const sunday = day.subtract(day.day(), 'day')
  return [sunday.add(1, 'day'), sunday.add(7, 'day')]
}

const RANGES = [
  ['今天', (d) => [d, d]],
  ['昨天', (d) => [d.subtract(1, 'day'), d.subtract(1, 'day')]],
  ['本周', (d) => weekRange(d)],
  ['上周', (d) => weekRange(d.subtract(1, 'week'))],
  ['本月', (d) => [d.startOf('month'), d.endOf('month')]],
  ['上月', (d) => {
    const m = d.startOf('month').subtract(1, 'month')
    return [m, m.endOf('month')]
  }],
  ['本季', (d) => {
    const q = quarterStart(d)
    return [q, q.add(2, 'month').endOf('month')]
  }],
  ['上季', (d) => {
    const q = quarterStart(d).subtract(3, 'month')
    return [q, q.add(2, 'month').endOf('month')]
  }],
  ['本年', (d) => [d.startOf('year'), d.endOf('year')]],
  ['上年', (d) => {
    const y = d.startOf('year').subtract(1, 'year')
    return [y, y.endOf('year')]
  }]
]

// Shortcuts for a pair of date pickers sharing `range`: the picker with index
// 0 (start) or 1 (end) gets its own date back and fills the other one.
export function shortcuts(index, range) {
  return RANGES.map(([text, compute]) => ({
    text,
    value() {
      const [start, end] = compute(today()).map((d) => d.format(DATE))
      if (index !== 0) range[0] = start
      if (index !== 1) range[1] = end
      if (index === 0) return start
      if (index === 1) return end
      return undefined
    }
  }))
}

export { dayjs }
export default dayjs
