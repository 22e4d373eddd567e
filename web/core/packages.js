// The package description the client was built from, and the application's
// version: web/package.json's, the one number the host's build takes too.
// $packages is the whole description, so the bundle carries the file anyway.
import pkg from '@/package.json'

export const packages = Object.freeze({
  name: pkg.name,
  version: pkg.version,
  private: pkg.private,
  type: pkg.type,
  scripts: { ...pkg.scripts },
  dependencies: { ...pkg.dependencies },
  devDependencies: { ...pkg.devDependencies }
})
export const version = pkg.version
export default packages
