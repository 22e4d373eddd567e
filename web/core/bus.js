// Event bus: handlers run synchronously in subscription order; emit works on
// the list as it stood when emit began, so a handler may (un)subscribe freely.
import mitt from 'mitt'

export function createBus() {
  const emitter = mitt()
  return {
    on(event, handler) {
      emitter.on(event, handler)
    },
    // Without a handler every handler of the event goes.
    off(event, handler) {
      emitter.off(event, handler)
    },
    emit(event, payload) {
      emitter.emit(event, payload)
    },
    handlers(event) {
      return [...(emitter.all.get(event) ?? [])]
    },
    // Handlers of every event: a view that subscribes must unsubscribe, and
    // the all-day benchmark watches this stay level.
    size() {
      let count = 0
      for (const list of emitter.all.values()) count += list.length
      return count
    }
  }
}

export const bus = createBus()
export default bus
