// Entry. The services and the sign-in screen are one static module graph, so
// the engine asks for every file of the first screen as soon as it reads the
// start document, instead of one dynamic import after another; their style
// sheets come with the document. The view of another start address (a reload
// on the cashier screen) starts loading in parallel with the services.
import '@/router/prefetch.js'
import './boot.js'
