// The sign-in screen's state and requests: captcha, the server's base facts,
// the automatic sign-in with a kept token, sign-in, the server address and exit.
import { reactive, ref, onBeforeMount, onMounted, onBeforeUnmount, nextTick } from 'vue'
import { useRouter } from 'vue-router'
import { useAppStore } from '@/core/store.js'
import { login } from '@/core/endpoints.js'
import { isNewerVersion, validator } from '@/core/fun.js'
import { version } from '@/core/packages.js'
import { confirm, messageBox, say, tell } from '@/core/feedback.js'
import { applyTheme } from '@/core/theme.js'
import { openWindow } from '@/core/window.js'
import { exit, ready } from '@/core/host.js'
import { dropToken, keepToken } from '@/core/token.js'
import { session } from '@/core/signout.js'
import { renewal } from '@/core/renewal.js'

const BLANK = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='120' height='30'/%3E"
const rules = {
  user: [{ required: true, message: '请输入用户账号', trigger: 'blur' }],
  pwd: [{ required: true, message: '请输入用户密码', trigger: 'blur' }],
  code: [{ required: true, message: '请输入验证码', trigger: 'blur' }]
}

// formRef: the el-form (validation); userRef: the account input (focused first)
export function useSignIn(formRef, userRef) {
  const store = useAppStore()
  const router = useRouter()
  const busy = ref(false)
  const captchaImg = ref(BLANK)
  const form = reactive({ user: '', pwd: '', code: '', key: '', mode: 'pos' })

  onBeforeMount(() => {
    store.version = version
  })

  // answers and timers that come after the screen was left change nothing
  let alive = true
  onBeforeUnmount(() => {
    alive = false
  })

  onMounted(() => {
    captcha()
    loadBase(store, router, () => alive)
    nextTick(() => applyTheme(store.theme))
    userRef.value?.focus()
  })

  async function captcha() {
    const reply = await login.captcha()
    if (reply.state === 'success') {
      form.code = ''
      form.key = reply.info.key
      captchaImg.value = reply.info.img
    } else {
      tell(reply)
    }
  }

  async function submit() {
    if (busy.value) return
    const valid = await formRef.value.validate().catch(() => false)
    if (!valid) return
    busy.value = true
    let reply
    try {
      reply = await login.check({ ...form })
    } finally {
      // also after a failed request: the button must not stay busy
      busy.value = false
    }
    if (reply.state === 'success') {
      keepToken(reply.info)
      router.push('/console')
    } else {
      captcha()
      tell(reply)
    }
  }

  return { store, form, rules, busy, captchaImg, captcha, submit, configure: () => configure(store), quit }
}

// The server's base facts; an outdated terminal is told to update, otherwise
// a kept token may sign in by itself.
async function loadBase(store, router, alive) {
  const reply = await login.base()
  if (reply.state !== 'success') {
    ready('sign-in')
    return tell(reply)
  }
  store.sys.base = reply.info.base
  store.soft = reply.info.soft
  if (isNewerVersion(store.soft?.pos, store.version)) {
    // An outdated terminal never signs in by itself, whatever the answer.
    ready('sign-in')
    confirm('检测到新版本，为确保功能正常，请更新后使用。', { title: '软件更新', ok: '立即更新', cancel: '暂不更新' }).then(() => openWindow(`${store.url}/portal/pos.php`), () => {})
  } else if (!(await autoLogin(router, alive))) {
    ready('sign-in')
  }
}

// True when it signs in by itself.
async function autoLogin(router, alive) {
  // a token whose sign-out the journal holds stays signed out
  if (!(await session.mayResume())) return false
  const reply = await login.verify()
  if (reply.state === 'success' && reply.info === true) {
    // a page renewing the cashier's goes on unseen and at once
    if (renewal()) {
      router.push('/console')
      return true
    }
    say('success', '自动登录中...')
    setTimeout(() => {
      if (alive()) router.push('/console')
    }, 1000)
    return true
  }
  dropToken()
  return false
}

// The server address, kept for the next start.
async function configure(store) {
  const box = await messageBox()
  box.prompt('请输入接口地址', '接口配置', {
    inputValue: store.url,
    draggable: true,
    confirmButtonText: '确定',
    cancelButtonText: '取消',
    inputValidator: (value) => validator('url', value ?? '') && !String(value).endsWith('/'),
    inputErrorMessage: '接口地址不正确'
  }).then(({ value }) => {
    store.url = value
    say('success', '保存成功')
    setTimeout(() => window.location.reload(), 2000)
  }, () => {})
}

function quit() {
  confirm('确定要退出吗？', { type: 'info', ok: '退出' }).then(() => exit(0), () => {})
}
