// The sign-in token, local storage "token": kept by the sign-in screen, sent
// with every request by ApiClient, handed to the back-office's embedded pages,
// dropped by the sign-out. When the server no longer takes it (HTTP 401) or
// the password was changed, the terminal starts again at the sign-in screen.
const KEY = 'token'

// long enough to read the message that says why
export const RESTART_DELAY = 3000

// The stored token, '' when there is none.
export const readToken = () => localStorage.getItem(KEY) ?? ''
export const keepToken = (value) => localStorage.setItem(KEY, value)
export const dropToken = () => localStorage.removeItem(KEY)

const openStart = () => {
  window.location.href = '/'
}

// After RESTART_DELAY the token goes and the page loads again at "/", the
// sign-in screen; `open` stands in for that load in tests.
export function restartLater(open = openStart) {
  setTimeout(() => {
    dropToken()
    open()
  }, RESTART_DELAY)
}
