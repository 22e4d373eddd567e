import { describe, it, expect } from 'vitest'
import { startViews } from '@/router/start.js'

const login = () => 'login'
const consoleView = () => 'console'
const pos = () => 'pos'
const routes = [
  { path: '/', name: 'Login', component: login },
  { path: '/console', name: 'Console', component: consoleView, children: [{ path: '/pos', name: 'Pos', component: pos }] },
  { path: '/error', name: 'Error', component: { render: () => null } }
]

describe('startViews', () => {
  it.each([
    ['', [login]],
    ['#/', [login]],
    ['#/console', [consoleView]],
    ['#/pos', [consoleView, pos]],
    ['#/pos?x=1', [consoleView, pos]],
    ['#/error', []],
    ['#/nothing', []]
  ])('%j loads %o', (hash, want) => {
    expect(startViews(routes, hash)).toEqual(want)
  })
})
