// Faults for the window tests that the demo servers do not give: a journal on
// a small file system that the test fills, and back-office answers carrying
// goods names the demo shop cannot hold.
import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, readlinkSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import { join } from 'node:path'
import { until } from './harness.mjs'

// A tmpfs of `size` on the profile's journal folder, mounted in a private
// mount namespace kept by a sleeping process: nobody else on the machine sees
// it, and it outlives each run of the program, which enters that namespace
// through `binary`. We run as root. A real file system that is full, rather
// than a test hook in the program: the host's own write path meets ENOSPC.
export async function smallDisk({ profile, dir, binary, size = '2m' }) {
  const journal = join(profile, 'data/journal')
  mkdirSync(journal, { recursive: true, mode: 0o700 })
  const holder = spawn('unshare', ['--mount', '--propagation', 'private', 'sleep', 'infinity'], { stdio: 'ignore' })
  const ns = (pid) => readlinkSync(`/proc/${pid}/ns/mnt`)
  await until('the mount namespace', () => holder.exitCode === null && ns(holder.pid) !== ns('self'), 10000)
  const inside = (...args) => execFileSync('nsenter', ['-t', String(holder.pid), '-m', '--', ...args], { stdio: 'pipe' })
  inside('mount', '-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'tmpfs', journal)
  // nsenter without a pid namespace execs the program: same pid, same group
  const wrapper = join(dir, 'on-small-disk.sh')
  writeFileSync(wrapper, `#!/bin/sh\nexec nsenter -t ${holder.pid} -m -- '${binary}' "$@"\n`, { mode: 0o755 })
  return {
    binary: wrapper,
    // the journal folder as the program sees it
    journal: `/proc/${holder.pid}/root${journal}`,
    // every block taken: the next write of an entry fails with ENOSPC
    fill() {
      try {
        inside('sh', '-c', `cat /dev/zero > '${journal}/fill'`)
      } catch {
        // cat ends with "No space left on device", which is the point
      }
    },
    free: () => inside('rm', '-f', join(journal, 'fill')),
    stop() {
      holder.kill('SIGKILL')
    }
  }
}

// The back-office behind a loopback proxy that answers the goods scan of each
// code in `names` with that goods name (a string as JSON.stringify writes it:
// a lone surrogate becomes the escape \ud800). Everything else passes as is.
// onScan gets the code of each goods scan as the back-office receives it.
export async function renamingProxy(target, names, onScan = () => {}) {
  const to = new URL(target)
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, target)
    const scan = req.method === 'GET' && url.pathname.endsWith('/service/goodsScan')
    if (scan) onScan(url.searchParams.get('value'))
    const name = scan ? names[url.searchParams.get('value')] : undefined
    const out = http.request({ host: to.hostname, port: to.port, method: req.method, path: req.url, headers: { ...req.headers, host: to.host } }, (answer) => {
      if (name === undefined) {
        res.writeHead(answer.statusCode, answer.headers)
        return answer.pipe(res)
      }
      const chunks = []
      answer.on('data', (chunk) => chunks.push(chunk))
      answer.on('end', () => {
        const reply = JSON.parse(Buffer.concat(chunks).toString('utf8'))
        if (reply.info?.goods) reply.info.goods.name = name
        const body = Buffer.from(JSON.stringify(reply), 'utf8')
        res.writeHead(answer.statusCode, { ...answer.headers, 'content-length': body.length })
        res.end(body)
      })
    })
    out.on('error', () => res.destroy())
    req.pipe(out)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => {
      server.closeAllConnections()
      server.close(resolve)
    })
  }
}
