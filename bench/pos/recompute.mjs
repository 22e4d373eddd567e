// Recompute cost of a 1,000-row sale, in Node (no browser, no Vue).
//   node bench/pos/recompute.mjs
// Prints p50 / p95 / max in ms over the runs; no pass or fail. The same
// scenarios in the real window and in Chromium: bench/pos/window.sh.
import { recomputeFigures } from './recompute-work.js'

for (const [label, times] of recomputeFigures()) {
  times.sort((a, b) => a - b)
  const at = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))].toFixed(2)
  console.log(`${label.padEnd(52)} p50 ${at(0.5)} ms  p95 ${at(0.95)} ms  max ${at(1)} ms`)
}
