// The user profile's working copy: the server's record merged over the start
// values (members we do not know stay, they go back with the save).

export function startRecord() {
  return {
    id: 0,
    name: '',
    frame: '',
    role: '',
    user: '',
    pwd: '',
    avatar: '',
    person: '',
    account: '',
    warehouse: '',
    field: { a: '', b: '', c: '', d: '', e: '' },
    state: true,
    data: ''
  }
}

export const RULES = {
  name: [{ required: true, message: '请输入用户名称', trigger: 'blur' }],
  user: [{ required: true, message: '请输入用户账号', trigger: 'blur' }]
}

/**
 * deps: info (params => Promise of the Envelope), save (record => Promise of
 *       the Envelope), userId (() => signed-in user's id), tell (refused
 *       Envelope), success (text), close (), restart () (the restart at the
 *       sign-in screen), wrap (makes the state reactive)
 */
export function createProfile(deps) {
  const wrap = deps.wrap || ((value) => value)
  const state = wrap({ form: startRecord(), busy: false })

  async function load() {
    const reply = await deps.info({ id: deps.userId() })
    if (reply.state !== 'success') return deps.tell(reply)
    Object.assign(state.form, reply.info)
  }

  // `valid` is the form's own check (rules above), run before anything is sent.
  async function save(valid) {
    if (state.busy) return
    if (!(await valid())) return
    state.busy = true
    let reply
    try {
      reply = await deps.save({ ...state.form })
    } finally {
      // a failed request was reported by ApiClient; 保存 must work again
      state.busy = false
    }
    if (reply.state !== 'success') return deps.tell(reply)
    deps.close?.()
    deps.success('保存成功')
    // a new password ends this sign-in, whether or not the dialog is still open
    if (state.form.pwd) deps.restart()
  }

  return { state, load, save }
}
