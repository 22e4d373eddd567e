// Route table. The console's children have absolute paths (#/pos, not
// #/console/pos); the console itself moves on to /pos once it has its data.
// Views with meta.iframe are back-office pages the console keeps alive.

// The sign-in screen is where the terminal starts: it comes with the entry.
// Every other view is loaded when its route is first entered.
import Login from '@/views/login/index.vue'

const loadRecord = () => import('@/views/record/index.vue')

// A back-office page: the record view given its module path as `next`.
const record = (path, name, title) => ({ path, name, meta: { title, iframe: true }, component: loadRecord, props: { next: path } })

export const routes = [
  { path: '/', name: 'Login', meta: { title: '登录' }, component: Login },
  {
    path: '/console',
    name: 'Console',
    meta: { title: '控制台' },
    component: () => import('@/views/console/index.vue'),
    children: [
      { path: '/pos', name: 'Pos', meta: { title: '收银' }, component: () => import('@/views/pos/index.vue') },
      record('/retail', 'Retail', '单据'),
      record('/customer', 'Customer', '客户'),
      record('/goods', 'Goods', '商品'),
      record('/stock', 'Stock', '库存'),
      { path: '/set', name: 'Set', meta: { title: '设置' }, component: () => import('@/views/set/index.vue') }
    ]
  },
  // the customer display's own window (host/shell/customer_display.h)
  { path: '/display', name: 'Display', meta: { title: '客显屏' }, component: () => import('@/views/display/index.vue') },
  { path: '/error', name: 'Error', meta: { title: 'error' }, component: () => import('@/views/error/index.vue') }
]
