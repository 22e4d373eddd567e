// The client of the print companion: one WebSocket kept open between jobs.
// No Vue in here; everything it touches is passed in.
import { Base64 } from 'js-base64'
import { getHostName } from '@/core/fun.js'
import { isRecord } from '@/core/reply.js'
import { CUSTOMARY, resolveEndpoint } from './settings.js'

export const NOT_CONNECTED = 'Vantrel Not connected'
const OPEN = 1

export function connectionUrl({ scene, add, port }, serverUrl) {
  const base = `${scene}://${add}:${port}`
  return serverUrl === '/' ? base : `${base}?origin=${encodeURIComponent(getHostName(serverUrl ?? ''))}`
}

export function encodeData(data) {
  return 'Json=' + Base64.encode(JSON.stringify(data)) + ';Encoding=utf-8'
}

// "1B40" initialise, the job, four line feeds, "1D5600" full cut.
export function escCommand(hex) {
  return '1B40' + String(hex ?? '') + '0A0A0A0A' + '1D5600'
}

export function decodeFile(str) {
  const text = String(str ?? '')
  if (!Base64.isValid(text)) throw new Error('文件内容无法解码')
  return Base64.toUint8Array(text)
}

/**
 * deps: WebSocket (constructor), storage (getItem), store (AppStore: url,
 *       soft.key, sys.report), message (type, text) shown as text,
 *       openFile (bytes, mime), log (text)
 */
export function createPrintClient(deps) {
  const { WebSocket, storage, store } = deps
  const message = deps.message ?? (() => {})
  const log = deps.log ?? ((text) => console.log(text))
  const openFile = deps.openFile ?? (() => {})

  const client = {
    scene: CUSTOMARY.scene,
    add: CUSTOMARY.add,
    port: CUSTOMARY.port,
    token: '',
    ws: null,
    task: {},
    connect,
    print: (name, entries) => job('print', name, entries),
    view: (name, entries) => job('view', name, entries),
    document: (name, entries) => job('document', name, entries),
    esc: (name, entries) => job('esc', name, entries),
    design
  }
  let pending = null

  function readSettings() {
    Object.assign(client, resolveEndpoint(storage, store))
    client.token = String(store?.soft?.key ?? '')
  }

  function connect() {
    readSettings()
    if (client.ws && client.ws.readyState === OPEN) return Promise.resolve(client)
    // A second connect while one is under way waits for that attempt.
    if (pending) return pending
    pending = new Promise((resolve, reject) => {
      let socket
      try {
        socket = new WebSocket(connectionUrl(client, store?.url))
      } catch {
        reject()
        return
      }
      client.ws = socket
      let settled = false
      socket.onmessage = (event) => receive(event.data)
      socket.onopen = () => {
        settled = true
        resolve(client)
      }
      socket.onerror = () => {
        if (settled) return
        settled = true
        if (client.ws === socket) client.ws = null
        reject()
      }
      socket.onclose = () => {
        if (client.ws === socket) {
          client.ws = null
          client.task = {}
        }
        if (!settled) {
          settled = true
          reject()
        }
      }
    }).finally(() => {
      pending = null
    })
    return pending
  }

  function send(message) {
    if (!client.ws || client.ws.readyState !== OPEN) throw new Error(NOT_CONNECTED)
    client.ws.send(JSON.stringify(message))
  }

  function job(instruct, name, entries) {
    send({
      instruct,
      name,
      token: client.token,
      templates: (entries ?? []).map((entry) => ({ source: encodeData(entry.source), template: entry.template }))
    })
  }

  function design(id, name, data, template, callback) {
    if (!client.ws || client.ws.readyState !== OPEN) throw new Error(NOT_CONNECTED)
    client.task['design_' + id] = callback
    send({ instruct: 'design', id, name, source: encodeData(data), template })
  }

  function handle(reply) {
    if (!isRecord(reply)) throw new Error('打印服务返回的数据无法识别')
    const text = String(reply.message ?? '')
    if (reply.state === 'warning') return message('warning', text)
    if (reply.state !== 'success') return message('error', text)
    switch (reply.instruct) {
      case 'designSave': {
        const callback = client.task['design_' + reply.id]
        if (typeof callback !== 'function') throw new Error(`模板[${reply.id}]没有打开的设计`)
        return callback(reply.id, reply.name, reply.template)
      }
      case 'designClose':
        delete client.task['design_' + reply.id]
        return
      case 'document':
        return openFile(decodeFile(reply.str), String(reply.mime ?? ''))
      case 'esc':
        return log(escCommand(reply.hex))
      default:
    }
  }

  function receive(data) {
    try {
      handle(JSON.parse(data))
    } catch (error) {
      message('error', String(error?.message ?? error))
    }
  }

  return client
}
