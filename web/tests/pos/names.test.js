// A view file is named after its component: index.vue only for the view a
// route loads (views/<area>/index.vue), every other one in PascalCase and,
// where it names its component, under that name.
import { describe, it, expect } from 'vitest'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { basename, join, relative, resolve } from 'node:path'

const web = resolve(import.meta.dirname, '../..')
const vue = (dir) => readdirSync(dir).flatMap((name) => {
  const path = join(dir, name)
  if (statSync(path).isDirectory()) return vue(path)
  return name.endsWith('.vue') ? [relative(web, path)] : []
})

// The settings page's cards load these as chunks of their own, whose names
// (user-…js) the browser tests look for.
const CHUNKS = ['views/set/user.vue', 'views/set/report.vue', 'views/set/theme.vue', 'views/set/display.vue']

describe('view file names', () => {
  const files = vue(join(web, 'views')).filter((file) => !CHUNKS.includes(file))
  const named = (file) => readFileSync(join(web, file), 'utf8').match(/defineOptions\(\{ name: '([^']+)'/)?.[1]

  it('index.vue is the view of a route only', () => {
    expect(files.filter((file) => basename(file) === 'index.vue' && !/^views\/[^/]+\/index\.vue$/.test(file))).toEqual([])
  })

  it('the others are PascalCase, named after their component', () => {
    const wrong = files
      .filter((file) => basename(file) !== 'index.vue')
      .filter((file) => !/^[A-Z][A-Za-z]*\.vue$/.test(basename(file)) || (named(file) && named(file) !== basename(file, '.vue')))
    expect(wrong).toEqual([])
  })
})
