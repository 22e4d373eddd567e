// Route table. The console's children have absolute paths (#/pos, not
// #/console/pos); the console itself moves on to /pos once it has its data.
// Views with meta.iframe are back-office pages the console keeps alive.

// The cashier view lives in its own folder and may not be there in every
// checkout; an empty view stands in until it is.
const posViews = import.meta.glob('../views/pos/index.vue')
const loadPos = posViews['../views/pos/index.vue'] ?? (() => import('../views/missing.vue'))

export const routes = [
  { path: '/', name: 'Login', meta: { title: '登录' }, component: () => import('../views/login/index.vue') },
  {
    path: '/console',
    name: 'Console',
    meta: { title: '控制台' },
    component: () => import('../views/console/index.vue'),
    children: [
      { path: '/pos', name: 'Pos', meta: { title: '收银' }, component: loadPos },
      { path: '/retail', name: 'Retail', meta: { title: '单据', iframe: true }, component: () => import('../views/record/retail.vue') },
      { path: '/customer', name: 'Customer', meta: { title: '客户', iframe: true }, component: () => import('../views/record/customer.vue') },
      { path: '/goods', name: 'Goods', meta: { title: '商品', iframe: true }, component: () => import('../views/record/goods.vue') },
      { path: '/stock', name: 'Stock', meta: { title: '库存', iframe: true }, component: () => import('../views/record/stock.vue') },
      { path: '/set', name: 'Set', meta: { title: '设置' }, component: () => import('../views/set/index.vue') }
    ]
  },
  { path: '/error', name: 'Error', meta: { title: 'error' }, component: () => import('../views/error/index.vue') }
]
