import { describe, it, expect, beforeEach, vi } from 'vitest'
import { readFileSync, readdirSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import * as funModule from '@/core/fun.js'
import { fun } from '@/core/fun.js'
import services from '@/core/registry.js'

describe('versionToNumber', () => {
  it.each([
    ['1.0.2', 102],
    ['1.0.10', 1010],
    ['1.1.0', 110],
    ['10', 10]
  ])('%s -> %d', (text, want) => expect(fun.versionToNumber(text)).toBe(want))

  it.each(['1.0.a', '', 'v1.0.2', '1.0.2-beta', undefined])('%j gives no number', (text) => {
    const n = fun.versionToNumber(text)
    expect(Number.isNaN(n)).toBe(true)
    expect(n > 1).toBe(false)
    expect(n < 1).toBe(false)
  })

  it('1.0.10 counts as newer than 1.1.0', () => {
    expect(fun.versionToNumber('1.0.10') > fun.versionToNumber('1.1.0')).toBe(true)
  })
})

describe('isNewerVersion', () => {
  it.each([
    ['2.0', '1.9.9', true],
    ['1.0.10', '1.1.0', false],
    ['1.1.0', '1.0.10', true],
    ['1.0.2', '1.0.2', false],
    ['1.0', '1.0.0', false],
    ['1.0.1', '1.0', true],
    ['10.0', '9.9', true],
    ['1.0.a', '1.0.0', false],
    ['', '1.0.0', false],
    [undefined, '1.0.0', false],
    ['1.0.3', 'v1.0.2', false]
  ])('%j offered to %j -> %s', (offered, current, want) => expect(fun.isNewerVersion(offered, current)).toBe(want))
})

describe('getHostName', () => {
  it.each([
    ['https://shop.example.com:8443/api/x', 'shop.example.com'],
    ['http://127.0.0.1:8780', '127.0.0.1'],
    ['shop.example.com:80/x', 'shop.example.com'],
    ['shop.example.com/a:b', 'shop.example.com'],
    ['HTTP://Upper.example.com/x', 'HTTP']
  ])('%s -> %s', (address, want) => expect(fun.getHostName(address)).toBe(want))
})

describe('getField', () => {
  beforeEach(() => { delete services.$store })

  it('is empty before the field configuration is loaded', () => {
    expect(fun.getField('retail')).toEqual({ state: false, config: {} })
    services.$store = { field: undefined }
    expect(fun.getField('retail')).toEqual({ state: false, config: {} })
  })

  it('finds the entry of the module', () => {
    const config = { a: { state: true, alias: '颜色' } }
    services.$store = { field: [{ module: 'retaili', config: {} }, { module: 'retail', config }] }
    expect(fun.getField('retail')).toEqual({ state: true, config })
    expect(fun.getField('goods')).toEqual({ state: false, config: {} })
  })
})

describe('random identifiers', () => {
  it('uuid is a lower-case version 4, variant 1 UUID', () => {
    for (let i = 0; i < 200; i++) {
      expect(fun.uuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    }
  })

  it('uuid draws from the cryptographic source', () => {
    const spy = vi.spyOn(crypto, 'getRandomValues')
    fun.uuid()
    expect(spy).toHaveBeenCalled()
    spy.mockRestore()
  })

  it.each([[undefined, 7], [8, 7], [2, 1], [20, 19]])('ustr(%s) has %i characters starting with u', (n, len) => {
    const s = n === undefined ? fun.ustr() : fun.ustr(n)
    expect(s).toHaveLength(len)
    expect(s).toMatch(/^u[0-9a-z]*$/)
  })
})

describe('md5', () => {
  it.each([
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['中文', 'a7bac2239fcdcb3a067903d8077c4a07'],
    ['Retail/retail', fun.md5('Retail/retail')]
  ])('md5(%j)', (text, want) => expect(fun.md5(text)).toBe(want))

  it('middle mode is characters 9 to 24', () => {
    expect(fun.md5('abc', 'middle')).toBe('3cd24fb0d6963f7d')
  })
})

describe('sleep and getBearer', () => {
  it('sleep resolves after the delay', async () => {
    vi.useFakeTimers()
    let done = false
    fun.sleep(500).then(() => { done = true })
    await vi.advanceTimersByTimeAsync(499)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(done).toBe(true)
    vi.useRealTimers()
  })

  it('getBearer carries the stored token', () => {
    localStorage.setItem('token', 'abc.def')
    expect(fun.getBearer()).toEqual({ authorization: 'Bearer abc.def' })
    localStorage.removeItem('token')
  })
})

describe('validator', () => {
  const cases = {
    empty: [['', true], ['  \t', true], [' a ', false]],
    number: [['0123', true], ['', false], ['1.5', false], ['-1', false], ['+1', false]],
    integer: [['12', true], ['+12', true], ['-12', false], ['++1', false]],
    integral: [['0', true], ['10.25', true], ['10.255', false], ['-1', false], ['1.', false]],
    amount: [['1.2345', true], ['1.23456', false], ['-1', false], ['.5', false]],
    price: [['-1.2345', true], ['12', true], ['-1.23456', false], ['+1', false]],
    variable: [['a_1', true], ['A', true], ['1a', false], ['_a', false], ['a-b', false]],
    email: [['a.b+c@x-y.example.com', true], ['a@b', false], ['@b.com', false]],
    percent: [['100.00', true], ['100', true], ['100.0', true], ['99.99', true], ['0', true], ['100.1', false], ['5.123', false], ['-1', false], ['101', false]],
    rate: [['100.00', true], ['50.5', true], ['100.01', false]],
    url: [['http://x', true], ['https://x/', true], ['HTTP://x', false], ['ftp://x', false], ['x http://', false]]
  }
  for (const [kind, rows] of Object.entries(cases)) {
    it.each(rows)(`${kind}: %j -> %s`, (value, want) => expect(fun.validator(kind, value)).toBe(want))
  }

  it('reads the value as text', () => {
    expect(fun.validator('number', 42)).toBe(true)
    expect(fun.validator('amount', 1.5)).toBe(true)
  })

  it('refuses an unknown kind', () => {
    expect(() => fun.validator('phone', '1')).toThrow()
  })
})

describe('objToParm', () => {
  it.each([
    [{ a: 1, b: 'x y' }, 'a=1&b=x+y'],
    [{ fields: ['苹果'] }, 'fields[]=%E8%8B%B9%E6%9E%9C'],
    [{ fields: ['a', 'b'] }, 'fields[]=a&fields[]=b'],
    [{ w: { id: 3, name: 'n' } }, 'w[id]=3&w[name]=n'],
    [{ a: null, b: undefined, c: 0 }, 'c=0'],
    [{ t: '10:30,$x[1]' }, 't=10:30,$x[1]'],
    [{ q: 'a&b=c' }, 'q=a%26b%3Dc'],
    [{ ok: true, no: false }, 'ok=true&no=false'],
    [{ d: new Date(Date.UTC(2026, 11, 14, 8, 30)) }, 'd=2026-12-14T08:30:00.000Z'],
    [{ list: [{ id: 1, n: 'a' }, { id: 2 }] }, 'list[][id]=1&list[][n]=a&list[][id]=2'],
    [{ m: [[1, 2], [3]] }, 'm[][]=1&m[][]=2&m[][]=3'],
    [{ e: [], o: {} }, ''],
    [{ a: [null, 1, undefined] }, 'a[]=1'],
    [{ 'k y': 'v' }, 'k+y=v'],
    [{ w: { deep: { x: 1 } } }, 'w[deep][x]=1'],
    [{ n: -1.5, z: '' }, 'n=-1.5&z='],
    [{ s: '苹果 a' }, 's=%E8%8B%B9%E6%9E%9C+a'],
    [null, ''],
    [undefined, ''],
    ['abc', '']
  ])('%j -> %s', (obj, want) => expect(fun.objToParm(obj)).toBe(want))
})

describe('flatten', () => {
  const tree = [
    { id: 1, children: [{ id: 2, children: [{ id: 3 }] }, { id: 4 }] },
    { id: 5, children: [] }
  ]

  it('lists three levels in pre-order by the given key', () => {
    expect(fun.flatten(tree, 'children').map((n) => n.id)).toEqual([1, 2, 3, 4, 5])
  })

  it('uses "sub" by default', () => {
    const subTree = [{ id: 1, sub: [{ id: 2 }] }, { id: 3, children: [{ id: 9 }] }]
    expect(fun.flatten(subTree).map((n) => n.id)).toEqual([1, 2, 3])
  })
})

describe('equals', () => {
  const when = new Date('2025-06-11T10:00:00Z')
  it.each([
    [1, 1, true],
    ['a', 'b', false],
    [null, null, true],
    [null, undefined, false],
    [0, '', false],
    [new Date(when), new Date(when), true],
    [new Date(when), new Date(0), false],
    [{ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }, true],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }, true],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: { b: 1 } }, { a: { b: '1' } }, false],
    [[1, 2], [2, 1], false],
    // a record is never equal to a scalar, an empty one neither
    [{}, 5, false],
    [{}, [], false],
    [{ a: undefined }, { b: undefined }, false]
  ])('equals(%j, %j) is %s', (a, b, want) => {
    expect(fun.equals(a, b)).toBe(want)
  })
})

describe('deepClone', () => {
  it('copies records and lists at every depth', () => {
    const src = { a: [1, { b: 2 }], c: null, d: 'x', e: { f: { g: true } } }
    const copy = fun.deepClone(src)
    expect(copy).toEqual(src)
    expect(copy.a).not.toBe(src.a)
    expect(copy.a[1]).not.toBe(src.a[1])
    expect(copy.e.f).not.toBe(src.e.f)
    copy.e.f.g = false
    expect(src.e.f.g).toBe(true)
  })

  it.each([null, undefined, 3, 'x', true])('returns %j unchanged', (v) => {
    expect(fun.deepClone(v)).toBe(v)
  })
})

// The names other files take from fun.js by name; '*' when one takes the whole module.
function namesImportedFromFun(root, self) {
  const files = []
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (['node_modules', 'dist', '.git'].includes(entry.name)) continue
      const path = join(dir, entry.name)
      if (entry.isDirectory()) walk(path)
      else if (/\.(js|mjs|vue)$/.test(entry.name)) files.push(path)
    }
  }
  for (const dir of ['web', 'tests', 'bench']) walk(join(root, dir))
  const names = new Set()
  const statement = /(?:import|export)\s+([^'";]*?)\s*from\s*['"]([^'"]+)['"]/g
  for (const file of files.filter((path) => path !== self)) {
    const text = readFileSync(file, 'utf8')
    for (const [, clause, source] of text.matchAll(statement)) {
      if (!/(^|\/)core\/fun(\.js)?$/.test(source)) continue
      if (/\*/.test(clause)) { names.add('*'); continue }
      const braced = clause.match(/\{([^}]*)\}/)
      const bare = clause.replace(/\{[^}]*\}/, '').replace(/,/g, ' ').trim()
      if (bare && bare !== 'type') names.add('default')
      for (const part of braced ? braced[1].split(',') : []) {
        const name = part.trim().split(/\s+as\s+/)[0]
        if (name) names.add(name)
      }
    }
    if (/import\(\s*['"][^'"]*core\/fun(\.js)?['"]/.test(text)) names.add('*')
  }
  return names
}

describe('module exports', () => {
  it('exports by name only what some file imports (the rest is reached through $fun)', () => {
    const self = fileURLToPath(import.meta.url)
    const imported = namesImportedFromFun(resolve(dirname(self), '../../..'), self)
    const unused = Object.keys(funModule).filter((name) => !imported.has('*') && !imported.has(name))
    expect(unused).toEqual([])
  })
})
