// Every global service by its global name, filled once at start-up and only
// read afterwards. Code that is not a view (ApiClient, the print service, the
// permission check) reaches the application and its services through here.
const services = Object.create(null)

export function provide(name, value) {
  if (name in services) throw new Error(`service ${name} is already installed`)
  services[name] = value
  return value
}

export function service(name) {
  const value = services[name]
  if (value === undefined) throw new Error(`service ${name} is not installed`)
  return value
}

export default services
