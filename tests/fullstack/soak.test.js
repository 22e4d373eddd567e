// The short soak runs with the full-stack check (ORVELIN_SOAK_SALES, 50 by
// default); tests/soak/run.sh runs the long one.
import '../soak/soak.spec.js'
