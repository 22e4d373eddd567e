// What the customer display shows of the settlement dialog, reported by
// useSettle.js and read by the cashier screen's useCustomerDisplay.js: open
// while the dialog is shown; due, paid and change as the customer sees them;
// wallet while a WeChat Pay / Alipay code is awaited; done once saved.
import { reactive } from 'vue'

export const settlement = reactive({ open: false, due: 0, paid: 0, change: 0, wallet: '', done: false })
