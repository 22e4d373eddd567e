import { describe, it, expect, afterEach, vi } from 'vitest'
import { shortcuts } from '@/core/date.js'

function pick(day, text) {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(`${day}T10:00:00`))
  const range = ['', '']
  const entry = shortcuts(2, range).find((e) => e.text === text)
  entry.value()
  return range
}

describe('shortcuts', () => {
  afterEach(() => vi.useRealTimers())

  it('offers the ten ranges in order', () => {
    expect(shortcuts(0, []).map((e) => e.text)).toEqual(
      ['今天', '昨天', '本周', '上周', '本月', '上月', '本季', '上季', '本年', '上年'])
  })

  it.each([
    // Wednesday 11 June 2025
    ['2025-06-11', '今天', '2025-06-11', '2025-06-11'],
    ['2025-06-11', '昨天', '2025-06-10', '2025-06-10'],
    ['2025-06-11', '本周', '2025-06-09', '2025-06-15'],
    ['2025-06-11', '上周', '2025-06-02', '2025-06-08'],
    ['2025-06-11', '本月', '2025-06-01', '2025-06-30'],
    ['2025-06-11', '上月', '2025-05-01', '2025-05-31'],
    ['2025-06-11', '本季', '2025-04-01', '2025-06-30'],
    ['2025-06-11', '上季', '2025-01-01', '2025-03-31'],
    ['2025-06-11', '本年', '2025-01-01', '2025-12-31'],
    ['2025-06-11', '上年', '2024-01-01', '2024-12-31'],
    // Sunday 15 June 2025: the week begins that day
    ['2025-06-15', '本周', '2025-06-16', '2025-06-22'],
    ['2025-06-15', '上周', '2025-06-09', '2025-06-15'],
    // month, quarter and year edges
    ['2025-01-01', '昨天', '2024-12-31', '2024-12-31'],
    ['2025-01-15', '上月', '2024-12-01', '2024-12-31'],
    ['2025-01-15', '上季', '2024-10-01', '2024-12-31'],
    ['2025-03-31', '上月', '2025-02-01', '2025-02-28'],
    ['2024-03-31', '上月', '2024-02-01', '2024-02-29'],
    ['2025-03-31', '本季', '2025-01-01', '2025-03-31'],
    ['2025-12-31', '本季', '2025-10-01', '2025-12-31'],
    ['2025-10-01', '上季', '2025-07-01', '2025-09-30'],
    ['2025-05-31', '上月', '2025-04-01', '2025-04-30']
  ])('on %s %s is %s to %s', (day, text, start, end) => {
    expect(pick(day, text)).toEqual([start, end])
  })

  it('the start picker gets its start and fills only the end', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2025-06-11T10:00:00'))
    const range = ['keep', 'x']
    const entry = shortcuts(0, range).find((e) => e.text === '本月')
    expect(entry.value()).toBe('2025-06-01')
    expect(range).toEqual(['keep', '2025-06-30'])
  })

  it('the end picker gets its end and fills only the start', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2025-06-11T10:00:00'))
    const range = ['x', 'keep']
    const entry = shortcuts(1, range).find((e) => e.text === '本月')
    expect(entry.value()).toBe('2025-06-30')
    expect(range).toEqual(['2025-06-01', 'keep'])
  })

  it('any other index writes both and returns nothing', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2025-06-11T10:00:00'))
    const range = ['', '']
    expect(shortcuts(5, range)[0].value()).toBe(undefined)
    expect(range).toEqual(['2025-06-11', '2025-06-11'])
  })
})
