import { fileURLToPath, URL } from 'node:url'
import { cpSync, existsSync } from 'node:fs'
import { resolve } from 'node:path'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import AutoImport from 'unplugin-auto-import/vite'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'

const root = fileURLToPath(new URL('.', import.meta.url))

// Pictures are addressed by fixed paths (/static/img/...), so they are copied
// as they are instead of being hashed by the bundler.
function copyStatic() {
  let outDir
  return {
    name: 'copy-static',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir)
    },
    writeBundle() {
      const img = resolve(root, 'static/img')
      if (existsSync(img)) cpSync(img, resolve(outDir, 'static/img'), { recursive: true })
      const icon = resolve(root, 'static/favicon.ico')
      if (existsSync(icon)) cpSync(icon, resolve(outDir, 'favicon.ico'))
    }
  }
}

// The names of the whole outline icon set, for registering them before the set
// itself is loaded (core/icons.js).
function outlineIconNames() {
  const id = 'virtual:outline-icon-names'
  return {
    name: 'outline-icon-names',
    resolveId: (source) => (source === id ? `\0${id}` : null),
    async load(source) {
      if (source !== `\0${id}`) return null
      const set = await import('@element-plus/icons-vue')
      return `export default ${JSON.stringify(Object.keys(set).filter((name) => /^[A-Z]/.test(name)))}`
    }
  }
}

// The start document's style sheets are fetched with it but do not hold back
// the loading placeholder's first paint: they come in as print sheets and
// apply just before the mount (core/styles.js).
function deferStartStyles() {
  return {
    name: 'defer-start-styles',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/<link rel="stylesheet"(?![^>]*\bmedia=)/g, '<link rel="stylesheet" media="print" data-start-style')
    }
  }
}

function assetName(info) {
  const name = info.names?.[0] ?? info.name ?? ''
  if (name.endsWith('.css')) return 'static/css/[name]-[hash][extname]'
  if (/\.(png|jpe?g|gif|svg|webp|ico)$/i.test(name)) return 'static/img/[name]-[hash][extname]'
  return 'static/media/[name]-[hash][extname]'
}

export default defineConfig({
  root,
  base: './',
  publicDir: false,
  resolve: {
    alias: { '@': root }
  },
  plugins: [
    vue(),
    outlineIconNames(),
    AutoImport({
      resolvers: [ElementPlusResolver({ importStyle: 'css' })],
      dts: false
    }),
    Components({
      resolvers: [ElementPlusResolver({ importStyle: 'css' })],
      dirs: [],
      dts: false
    }),
    copyStatic(),
    deferStartStyles()
  ],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 500,
    rollupOptions: {
      output: {
        entryFileNames: 'static/js/[name]-[hash].js',
        chunkFileNames: 'static/js/[name]-[hash].js',
        assetFileNames: assetName
      }
    }
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    css: false,
    // the machine is shared; a loaded jsdom start must not fail a test
    testTimeout: 20000,
    // element-plus imports its style sheets from its modules
    server: { deps: { inline: ['element-plus'] } }
  }
})
