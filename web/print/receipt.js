// Receipt of the saved retail document: template and data from the server,
// handed to the print companion. Nothing is kept between prints.
import { sheet, source } from '@/core/endpoints.js'
import { service } from '@/core/registry.js'
import { platform } from '@/core/host.js'
import { say, tell } from '@/core/feedback.js'
import { isRecord } from '@/core/reply.js'

export const JOB_NAME = '零售单'

function parameters(parm) {
  try {
    const value = JSON.parse(parm ?? '{}')
    return isRecord(value) ? value : {}
  } catch {
    return {}
  }
}

/**
 * deps: record (params => Envelope of sheet/record), source (url, params =>
 *       Envelope), report ({ client, notice }), platform () => text,
 *       tell (refused Envelope), message (type, text)
 * Resolves true when the job left for the companion.
 */
export function createReceiptPrinter(deps) {
  return async function printReceipt(id) {
    if (!(Number(id) > 0)) return false
    try {
      return await run(deps, id)
    } catch {
      // a transport failure was already reported by ApiClient
      return false
    }
  }
}

async function run({ record, source: fetchSource, report, platform: platformOf, tell: told, message }, id) {
  const reply = await record({ key: 'retail' })
  let list = []
  if (reply?.state === 'success') list = Array.isArray(reply.info) ? reply.info : []
  else told(reply)
  if (!list.length) {
    message('warning', '打印模板未匹配')
    return false
  }
  const template = list[0]
  const sources = Array.isArray(template?.source) ? template.source : []
  const replies = await Promise.all(sources.map((item) => {
    const params = parameters(item?.parm)
    return fetchSource(item?.url, item?.key === 'retail' ? { ...params, id } : params)
  }))
  const data = {}
  for (const [index, item] of sources.entries()) {
    if (replies[index]?.state !== 'success') {
      told(replies[index])
      return false
    }
    data[item.key] = replies[index].info
  }

  const { client, notice } = report
  try {
    await client.connect()
    const entries = [{ template: template.template, source: data }]
    if (platformOf() === 'windows') client.print(JOB_NAME, entries)
    else client.document(JOB_NAME, entries)
  } catch {
    notice()
    return false
  }
  message('success', '打印指令已发出')
  return true
}

const printer = createReceiptPrinter({
  record: (params) => sheet.record(params),
  source: (url, params) => source(url, params),
  get report() {
    return service('$report')
  },
  platform,
  tell,
  message: say
})

export async function printReceipt(id) {
  return printer(id)
}
