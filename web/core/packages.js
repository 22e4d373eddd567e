// The package description the client was built from.
import pkg from '../package.json'

export const packages = Object.freeze({
  name: pkg.name,
  version: pkg.version,
  private: pkg.private,
  type: pkg.type,
  scripts: { ...pkg.scripts },
  dependencies: { ...pkg.dependencies },
  devDependencies: { ...pkg.devDependencies }
})
export const version = '1.0.2'
export default packages
