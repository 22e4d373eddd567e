// `node --test` looks for *.test.js names; the sales are in soak.spec.js.
import './soak.spec.js'
