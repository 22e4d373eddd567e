// The two wallet services scan-to-pay charges through, and the question
// before a charge in a sale that has one of unknown outcome standing.

export const SERVICES = {
  wechat: { type: 'wechat', title: '微信支付', name: '微信', pattern: /^1[0-5][0-9]{16}$/, failure: 'PAYERROR', size: 'large' },
  alipay: { type: 'alipay', title: '支付宝', name: '支付宝', pattern: /^(2[5-9]|30)\d{14,22}$/, failure: 'TRADE_CLOSED', size: 'default' }
}

// Asked before a charge in a sale that has one of unknown outcome standing:
// the customer may have paid already.
export function againText(records) {
  const what = (record) => `${SERVICES[record.type]?.name ?? record.service}`
  if (records.length === 1) {
    return `此单有一笔结果未知的${what(records[0])}收款（${records[0].money} 元），请先核对。确定再次收款吗？`
  }
  const list = records.map((record) => `${what(record)} ${record.money} 元`).join('、')
  return `此单有 ${records.length} 笔结果未知的收款（${list}），请先核对。确定再次收款吗？`
}
