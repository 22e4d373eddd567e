// Print service placeholder: the print companion client takes this place.
export const report = {
  ready: false
}
export default report
