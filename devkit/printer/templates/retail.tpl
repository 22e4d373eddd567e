@# Retail receipt for 80 mm paper (48 columns).
@# Data: { "retail": retail/record, "shop": sheet/shop }
@title {{shop.name}}
@center 零售小票
@line
单号：{{retail.number}}
时间：{{retail.time}}
收银：{{retail.user}}
{{#if retail.people}}
导购：{{retail.people}}
{{/if}}
{{#if retail.customer}}
客户：{{retail.customer}}
{{/if}}
@line
@table 17 8> 10> 10>
@tr 商品/规格 | 数量 | 单价 | 金额
@line
{{#each retail.rows}}
{{name}}
@tr {{spec}} | {{nums|num}}{{unit}} | {{price|money}} | {{total|money}}
{{#if serial}}
  序列号：{{serial}}
{{/if}}
{{/each}}
@line
@row 合计 | {{retail.total|money}}
@row 优惠 | {{retail.discount|money}}
@row 应收 | {{retail.actual|money}}
@row 实收 | {{retail.money|money}}
@row 找零 | {{retail.money|minus:retail.actual|money}}
{{#each retail.accounts}}
@row {{name}} | {{money|money}}
{{/each}}
{{#if retail.data}}
备注：{{retail.data}}
{{/if}}
@line
{{#if shop.tel}}
@center 电话：{{shop.tel}}
{{/if}}
{{#if shop.address}}
@center 地址：{{shop.address}}
{{/if}}
{{#if shop.footer}}
@center {{shop.footer}}
{{/if}}
