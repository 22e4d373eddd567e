// `node --test tests/fullstack/` looks for *.test.js names; the journey is in
// fullstack.spec.js.
import './fullstack.spec.js'
