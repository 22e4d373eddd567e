// The print simulator (devkit/printer) as a real peer: started on a free
// loopback port with its own receipt folder, stopped by the test.
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const root = resolve(import.meta.dirname, '../../..')
export const PRINTER = process.env.ORVELIN_PRINTER ?? join(root, 'out/build/devkit/printer/orvelin-printer')

export async function startSimulator(args = []) {
  if (!existsSync(PRINTER)) throw new Error(`no print simulator at ${PRINTER}: cmake --build out/build --target orvelin-printer`)
  const out = mkdtempSync(join(tmpdir(), 'orvelin-receipts-'))
  const proc = spawn(PRINTER, ['--address', '127.0.0.1', '--port', '0', '--out', out, ...args], {
    stdio: ['ignore', 'pipe', 'pipe']
  })
  const lines = []
  let buffer = ''
  proc.stdout.setEncoding('utf8')
  proc.stdout.on('data', (chunk) => {
    buffer += chunk
    const parts = buffer.split('\n')
    buffer = parts.pop()
    lines.push(...parts)
  })
  const waitFor = async (match, what = String(match)) => {
    for (let i = 0; i < 400; ++i) {
      const line = lines.find((l) => (typeof match === 'string' ? l.includes(match) : match.test(l)))
      if (line) return line
      if (proc.exitCode !== null) break
      await new Promise((r) => setTimeout(r, 25))
    }
    throw new Error(`the print simulator never logged ${what}; it logged:\n${lines.join('\n')}`)
  }
  const banner = await waitFor(/^listening on ws:\/\//, 'its banner')
  const port = banner.match(/:(\d+)$/)[1]
  return {
    port,
    out,
    lines,
    waitFor,
    jobs: (instruct) => lines.filter((l) => l.startsWith(instruct + ' ')),
    files: (ext) => readdirSync(out).filter((f) => f.endsWith(ext)).map((f) => readFileSync(join(out, f), 'utf8')),
    stop: async () => {
      if (proc.exitCode === null) {
        const ended = new Promise((r) => proc.once('exit', r))
        proc.kill('SIGTERM')
        await ended
      }
      rmSync(out, { recursive: true, force: true })
    }
  }
}
