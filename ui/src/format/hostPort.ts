/**
 * An address and a port written together: an IPv6 address goes in brackets so its colons do not
 * run into the port's; IPv4 addresses and names stay as they are.
 */
export function hostPort(address: string, port: number): string {
  return address.includes(":") ? `[${address}]:${port}` : `${address}:${port}`;
}
