// The cashier screen's modules depend downwards: the screen on its parts
// (sale, settle, recovery, components, dialogs), the parts on each other and
// on core, never back on the screen's own files above them.
import { describe, it, expect } from 'vitest'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'

const web = resolve(import.meta.dirname, '../..')

const sources = (dir) => readdirSync(dir).flatMap((name) => {
  const path = join(dir, name)
  if (statSync(path).isDirectory()) return sources(path)
  return /\.(js|vue)$/.test(name) ? [path] : []
})

// [importing file, what it names, the file it names] for every import of a
// module of this tree (packages left out), paths relative to web/
function imports(place) {
  const path = join(web, place)
  return (statSync(path).isDirectory() ? sources(path) : [path]).flatMap((file) => {
    const text = readFileSync(file, 'utf8')
    return [...text.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*['"]([^'"]+)['"]/g)]
      .map((match) => match[1])
      .filter((spec) => spec.startsWith('.') || spec.startsWith('@/'))
      .map((spec) => {
        const target = spec.startsWith('@/') ? join(web, spec.slice(2)) : resolve(dirname(file), spec)
        return [relative(web, file), spec, relative(web, target)]
      })
  })
}

const inside = (folder, path) => path.startsWith(folder + '/')

describe('imports in the cashier screen', () => {
  const all = imports('views/pos')

  it('none runs back up to a file of a folder above it', () => {
    const upward = all.filter(([file, , target]) => {
      const up = dirname(target)
      return dirname(file) !== up && inside(up, file)
    })
    expect(upward).toEqual([])
  })

  it('the journal is reached from the recovery folder only', () => {
    const journal = all.filter(([file, , target]) =>
      target === 'core/journal.js' && !inside('views/pos/recovery', file))
    expect(journal).toEqual([])
  })
})

describe('the import style of web/', () => {
  // loaded under plain Node without Vite: the sale's calc.js by the benchmark
  // (bench/pos), the pos fixtures by the browser tests (e2e/pos-support.js)
  const RELATIVE = ['views/pos/sale/calc.js', 'tests/pos/fixtures.js']

  it('a module of another folder is named from the web root (@/...)', () => {
    const climbing = ['App.vue', 'boot.js', 'main.js', 'core', 'print', 'router', 'views', 'tests']
      .flatMap(imports)
      .filter(([file, spec]) => spec.startsWith('.') && !/^\.\/[^/]+$/.test(spec) && !RELATIVE.includes(file))
    expect(climbing).toEqual([])
  })
})
