// Checks of the shape of data read back from outside (the journal): plain
// objects, lists of them, and fields that may be missing.
export const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)
export const records = (value, each = () => true) => Array.isArray(value) && value.every((item) => isRecord(item) && each(item))
export const optional = (check) => (value) => value === undefined || check(value)
