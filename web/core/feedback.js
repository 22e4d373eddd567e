// The answer of a refused server call: a transient message of the reply's
// kind with the server's text (shown as text, never as markup).
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'

export function tell(reply) {
  ElMessage({ type: reply?.state, message: String(reply?.message ?? '') })
}
