// Memory of a program and every process it started, as PSS from
// /proc/<pid>/smaps_rollup, in MB by process name (the program itself as
// "UI") with their total. DETAIL=1 in the environment prints each process's
// largest mappings as it is measured.
import { readFileSync, readdirSync } from 'node:fs'
import { basename } from 'node:path'

function children(pid) {
  const found = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      // the name in parentheses may hold spaces: the parent follows the last ')'
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (ppid === pid) found.push(Number(name))
    } catch { /* gone meanwhile */ }
  }
  return found
}

function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
    return m ? Number(m[1]) : 0
  } catch { return 0 }
}

function processName(pid) {
  try {
    const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]
    return basename(argv0) || readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
  } catch { return '?' }
}

// The largest mappings of a process by PSS, in MB.
function largest(pid, count = 6) {
  const sizes = new Map()
  let name = ''
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line)
      if (head) name = basename(head[1] || '[anonymous]')
      const pss = /^Pss:\s+(\d+) kB/.exec(line)
      if (pss) sizes.set(name, (sizes.get(name) ?? 0) + Number(pss[1]))
    }
  } catch { return '' }
  return [...sizes].sort((a, b) => b[1] - a[1]).slice(0, count).map(([n, kb]) => `${n} ${(kb / 1024).toFixed(1)}`).join(', ')
}

// The first process named `name` among those `root` started, or undefined.
export function processOf(root, name) {
  const queue = children(root)
  while (queue.length) {
    const pid = queue.shift()
    if (processName(pid) === name) return pid
    queue.push(...children(pid))
  }
}

// One process's memory in MB: PSS, private dirty, the private part of its
// anonymous mappings (where the engine's allocator lives) and of the C
// library's heap ([heap]).
export function privateParts(pid) {
  const mb = { pss: 0, private: 0, anonymous: 0, heap: 0 }
  let name = ''
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line)
    if (head) { name = head[1]; continue }
    const field = /^(Pss|Private_Dirty):\s+(\d+) kB/.exec(line)
    if (!field) continue
    const value = Number(field[2]) / 1024
    if (field[1] === 'Pss') { mb.pss += value; continue }
    mb.private += value
    if (name === '') mb.anonymous += value
    if (name === '[heap]') mb.heap += value
  }
  return mb
}

// The number of threads of a process (each may bring a malloc arena of its own).
export function threadCount(pid) {
  try { return Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) } catch { return 0 }
}

export function measure(root) {
  const detail = (name, pid) => { if (process.env.DETAIL) console.log(`    ${name}: ${largest(pid)}`) }
  const byName = { UI: pssKb(root) }
  detail('UI', root)
  const queue = children(root)
  while (queue.length) {
    const pid = queue.shift()
    const name = processName(pid)
    byName[name] = (byName[name] ?? 0) + pssKb(pid)
    detail(name, pid)
    queue.push(...children(pid))
  }
  const mb = Object.fromEntries(Object.entries(byName).map(([k, v]) => [k, v / 1024]))
  mb.total = Object.values(byName).reduce((a, b) => a + b, 0) / 1024
  return mb
}

// "UI 120, WebKitWebProcess 150, … = total 330 MB"
export const formatPss = (mb) => Object.entries(mb).filter(([k]) => k !== 'total')
  .map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ') + ` = total ${mb.total.toFixed(0)} MB`
