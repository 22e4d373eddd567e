// `node --test tests/fullstack/` looks for *.test.js names; the cases are in
// faults.spec.js.
import './faults.spec.js'
