// Console menu entries; customer, goods and stock need their ".see" right.
import { auth } from '@/core/helper.js'

export const MENU = [
  { name: 'pos', icon: 'shopping', text: '收银', router: '/pos' },
  { name: 'retail', icon: 'order', text: '单据', router: '/retail' },
  { name: 'customer', icon: 'peoples', text: '客户', router: '/customer' },
  { name: 'goods', icon: 'commodity', text: '商品', router: '/goods' },
  { name: 'stock', icon: 'building-three', text: '库存', router: '/stock' },
  { name: 'set', icon: 'setting-one', text: '设置', router: '/set' }
]

const GUARDED = ['customer', 'goods', 'stock']

export function buildMenu(check = auth) {
  return MENU.filter((item) => !GUARDED.includes(item.name) || check(`${item.name}.see`) === true)
}
